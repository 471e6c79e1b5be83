// Evaluating whole sequences: every pair of a sequence under one feature source, and every
// sequence under every source on threads, as the evaluate command and the Python module do it.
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

// A measured pair while its features are at hand: source s, sequence q, view v of sequences[q].
struct MeasuredPair {
    std::size_t source, sequence, view;
    const FeatureList& first;
    const FeatureList& second;
    const Homography& H;
    const FeatureMatchList& matches;  // one per feature of first, as measurePair made them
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
