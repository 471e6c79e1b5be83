// Evaluating a pair list: every pair's pictures loaded (each first picture once for the pairs that
// share it) and its pose measured, on threads, under every feature source.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/pairList.h"
#include "engine/evaluate/poseMeasures.h"

namespace features {

// What one source gives for one pair: its measures, or the problem that stopped it.
struct PairRun {
    std::string problem;
    PairMeasures measures;
};

// A measured pair of a pair list while its matches are at hand: source s, pair p of the list.
struct MeasuredScenePair {
    std::size_t source, pair;
    const PoseMatches& matches;
    const PairMeasures& measures;
};
// Called from any thread, for several pairs at once; what it throws becomes the pair's problem.
using ScenePairObserver = std::function<void(const MeasuredScenePair&)>;

// The pairs grouped by their first picture (the groups in order of first appearance, each holding
// positions into `pairs` in list order): a group's first picture is read or detected once.
std::vector<std::vector<std::size_t>> pairsByFirstPicture(const std::vector<ScenePair>& pairs);

// Every pair under every source on up to `threads` threads; run s * pairs.size() + p is pair p under
// source s. `unitDone` (may be empty) is called, from any thread but never from two at once, after
// each (source, group of pairsByFirstPicture) finishes; `observe` (may be empty) sees every
// measured pair.
std::vector<PairRun> evaluateScenePairs(const std::vector<FeatureSource>& sources,
                                        const std::vector<ScenePair>& pairs, const MeasureSettings& settings,
                                        int threads, const std::function<void()>& unitDone,
                                        const ScenePairObserver& observe = ScenePairObserver());

// Which pairs failed under any source, with one "skipped pair LINE: problem" text each. Such a pair
// is left out under every source, so that all sources are compared on the same pairs.
std::vector<bool> failedPairs(const std::vector<PairRun>& runs, const std::vector<ScenePair>& pairs,
                              std::size_t sourceCount, std::vector<std::string>& problems);

}  // namespace features
