// One match between two feature lists, as matching makes it and match files hold it.
#pragma once

#include <vector>

namespace features {

struct FeatureMatch {
    int id1 = 0;         // id of the feature of the first list
    int id2 = 0;         // id of the chosen feature of the second list; 0 when none was chosen
    double score = 0.0;  // lower is better
};

using FeatureMatchList = std::vector<FeatureMatch>;

// Stands for the absence of a distance.
constexpr double kNoDistance = 1e100;

}  // namespace features
