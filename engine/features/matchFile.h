// The match file: the count, then "id1 id2 score" per match, the score with six decimals.
#pragma once

#include <string>

#include "engine/features/featureMatch.h"

namespace features {

// Numbers may be laid out with any whitespace; anything after the declared matches is ignored.
// False, with the list empty, when the file cannot be opened ("couldn't open match file PATH") or
// holds a negative count, a missing or non-numeric value or fewer matches than declared
// ("couldn't read the matches of match file PATH").
bool readMatchFile(const std::string& path, FeatureMatchList& matches, std::string& problem);

// The text of the matches scoring strictly below the threshold, in list order, after their count.
std::string matchFileText(const FeatureMatchList& matches, double threshold);

}  // namespace features
