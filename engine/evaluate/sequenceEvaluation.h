// Evaluating whole sequences: a sequence's views and pairs as tasks on threads (evaluate, the
// Python module and benchmark), and every sequence under every feature source.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/featureSources.h"

namespace features {

// What one source gives for one sequence: every pair's measures, or the problem that stopped it.
struct SequenceRun {
    std::string problem;  // empty when every pair was measured
    std::vector<PairMeasures> pairs;
};

// One sequence's work as tasks: image 1 (view 0) and the other views (1 to `views`) are loaded on
// threads, and each pair (image 1, view v) is handed on as soon as both have features.
struct SequenceTasks {
    std::size_t views = 0;  // besides image 1
    // The features of a view and the size of its image; false when it has none.
    std::function<bool(std::size_t view, FeatureList& features, ImageSize& size)> load;
    // Called once for each view loaded along with image 1, from any thread.
    std::function<void(std::size_t view, const FeatureList& first, ImageSize firstSize, const FeatureList& second,
                       ImageSize secondSize)>
        pair;
};

// The tasks of every unit on up to `threads` threads, the units started in `order` (every unit
// once). `unitDone` (may be empty) is called with a unit's position, from any thread but never
// from two at once, after its last task. What a task throws is rethrown here once every thread
// has stopped.
void runSequenceTasks(const std::vector<SequenceTasks>& units, const std::vector<std::size_t>& order, int threads,
                      const std::function<void(std::size_t unit)>& unitDone);

// A measured pair while its features are at hand: source s, sequence q, view v of sequences[q].
struct MeasuredPair {
    std::size_t source, sequence, view;
    const FeatureList& first;
    const FeatureList& second;
    const Homography& H;
    const FeatureMatchList& matches;  // one per feature of first, as measurePair made them
    bool given = false;               // a match source's own matches, every one of which counts
};
// Called from any thread, for several pairs at once; what it throws becomes the pair's problem.
using PairObserver = std::function<void(const MeasuredPair&)>;

// Every sequence under every source on up to `threads` threads; run s * sequences.size() + q is
// sequence q under source s, its pairs (1, k) in the order of sequence.views, every image read or
// detected once. Larger sequences start first. `unitDone` (may be empty) is called,
// from any thread but never from two at once, after each run finishes; `observe` (may be empty)
// sees every measured pair.
std::vector<SequenceRun> evaluateSequences(const std::vector<FeatureSource>& sources,
                                           const std::vector<Sequence>& sequences, const MeasureSettings& settings,
                                           int threads, const std::function<void()>& unitDone,
                                           const PairObserver& observe = PairObserver());

// Which sequences failed under any source, with one "skipped sequence NAME: problem" text each.
// Such a sequence is left out under every source, so that all sources are compared on the same pairs.
std::vector<bool> failedSequences(const std::vector<SequenceRun>& runs, const std::vector<Sequence>& sequences,
                                  std::size_t sourceCount, std::vector<std::string>& problems);

}  // namespace features
