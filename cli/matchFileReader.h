// Reads a match file as the matching commands write it: the count, then "id1 id2 score" per match.
#pragma once

#include <string>

#include "engine/matching.h"

enum class MatchFileRead { ok, cannotOpen, malformed };

// Numbers may be laid out with any whitespace; anything after the declared matches is ignored.
// A negative count, a missing or non-numeric value, or fewer matches than declared is malformed,
// and the list is then empty.
MatchFileRead readMatchFile(const std::string& path, FeatureMatchList& matches);
