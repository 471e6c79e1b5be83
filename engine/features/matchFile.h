// The match file: the count, then "id1 id2 score" per match, the score with six decimals.
#pragma once

#include <string>

#include "engine/features/featureMatch.h"

namespace features {

enum class MatchFileRead { ok, cannotOpen, malformed };

// Numbers may be laid out with any whitespace; anything after the declared matches is ignored.
// A negative count, a missing or non-numeric value, or fewer matches than declared is malformed,
// and the list is then empty.
MatchFileRead readMatchFile(const std::string& path, FeatureMatchList& matches);

// The text of the matches scoring strictly below the threshold, in list order, after their count.
std::string matchFileText(const FeatureMatchList& matches, double threshold);

}  // namespace features
