// One sequence under one source, and a dataset's sequences under its sources on threads.
#include "engine/evaluate/sequenceEvaluation.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "engine/evaluate/givenMatchPair.h"
#include "engine/evaluate/stepProblem.h"
#include "engine/features/h5Matches.h"
#include "engine/features/homography.h"
#include "engine/pixels/pictureSize.h"
#include "support/threads.h"

namespace features {

namespace {

// One unit while its tasks run: image 1's features, and those of views finished before image 1,
// parked for the task of image 1 to hand on.
struct UnitState {
    std::mutex mutex;
    std::size_t tasksLeft = 0;
    bool firstDone = false;
    bool firstLoaded = false;
    FeatureList first;
    ImageSize firstSize;
    std::vector<FeatureList> parked;
    std::vector<ImageSize> parkedSizes;
    std::vector<bool> isParked;
};

void runFirstTask(UnitState& state, const SequenceTasks& unit) {
    state.firstLoaded = unit.load(0, state.first, state.firstSize);
    std::vector<std::size_t> waiting;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.firstDone = true;
        for (std::size_t v = 0; v < state.isParked.size(); ++v)
            if (state.isParked[v]) waiting.push_back(v);
    }
    for (std::size_t v : waiting) {
        if (state.firstLoaded)
            unit.pair(v + 1, state.first, state.firstSize, state.parked[v], state.parkedSizes[v]);
        FeatureList().swap(state.parked[v]);
    }
}

void runViewTask(UnitState& state, std::size_t view, const SequenceTasks& unit) {
    FeatureList features;
    ImageSize size;
    if (!unit.load(view, features, size)) return;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.firstDone) {
            state.parked[view - 1].swap(features);
            state.parkedSizes[view - 1] = size;
            state.isParked[view - 1] = true;
            return;
        }
    }
    if (state.firstLoaded) unit.pair(view, state.first, state.firstSize, features, size);
}

// One sequence under one source: why each view has no features, and every pair's measures.
struct UnitRecord {
    std::vector<Homography> homographies;
    std::vector<std::string> homographyProblems;
    std::string firstProblem;
    std::vector<std::string> viewProblems;  // detecting or measuring view k
    std::vector<PairMeasures> pairs;
    std::vector<ImageSize> originalSizes;  // each view's picture before scaling, image 1 first
    std::vector<GivenMatches> given;       // a match source's result for each pair, until measured
};

// The problem a run one step after another would have stopped at: homographies first, then image 1,
// then the views in order.
SequenceRun finishedRun(UnitRecord& record) {
    SequenceRun run;
    for (const std::string& problem : record.homographyProblems)
        if (run.problem.empty()) run.problem = problem;
    if (run.problem.empty()) run.problem = record.firstProblem;
    for (const std::string& problem : record.viewProblems)
        if (run.problem.empty()) run.problem = problem;
    if (run.problem.empty()) run.pairs.swap(record.pairs);
    return run;
}

// Pixels to detect on, from the headers alone; 0 when unknown.
double sequenceCost(const Sequence& sequence) {
    long long width = 0, height = 0;
    if (!readPictureSize(sequence.firstImage.c_str(), width, height)) return 0.0;
    return static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(sequence.views.size() + 1);
}

// Image 1 (view 0) or view k of a unit: its features and size, for view k its homography first,
// and for a matches: source the pair's archive (an h5: source's pairs are read before the tasks).
bool loadUnitView(UnitRecord& record, const FeatureSource& source, const Sequence& sequence,
                  const MeasureSettings& settings, std::size_t view, FeatureList& features, ImageSize& size) {
    if (view == 0) {
        guarded(record.firstProblem, [&] {
            loadViewFeatures(source, sequence.firstImage, sequence.folder, sequence.name, 1, features, size,
                             record.firstProblem, settings.resize, &record.originalSizes[0]);
        });
        return record.firstProblem.empty();
    }
    const std::size_t v = view - 1;
    bool homographyRead = false;
    guarded(record.homographyProblems[v], [&] {
        homographyRead =
            readHomographyFile(sequence.views[v].homographyPath, record.homographies[v], record.homographyProblems[v]);
    });
    if (!homographyRead) return false;
    guarded(record.viewProblems[v], [&] {
        if (loadViewFeatures(source, sequence.views[v].imagePath, sequence.folder, sequence.name,
                             sequence.views[v].index, features, size, record.viewProblems[v], settings.resize,
                             &record.originalSizes[view]) &&
            source.kind == SourceKind::matchFiles)
            loadGivenMatches(source, sequence, sequence.views[v], record.given[v], record.viewProblems[v]);
    });
    return record.viewProblems[v].empty();
}

// Where a pair stands: sequence q under source s, its view v, and both pictures' measured sizes.
struct PairInputs {
    const Sequence& sequence;
    std::size_t q, s, v;
    ImageSize firstSize, secondSize;
};

// The pair's settings (the estimate seeded from the sequence and view) and its homography in the
// measured pixels.
MeasureSettings pairSettingsOf(UnitRecord& record, const MeasureSettings& settings, const PairInputs& in) {
    MeasureSettings pairSettings = settings;
    pairSettings.ransac.seed = homographySeed(in.sequence.name, in.sequence.views[in.v].index);
    if (settings.resize.side != ResizeRule::Side::none)
        record.homographies[in.v] = scaledHomography(record.homographies[in.v], record.originalSizes[0], in.firstSize,
                                                     record.originalSizes[in.v + 1], in.secondSize);
    return pairSettings;
}

void measureUnitPair(UnitRecord& record, const MeasureSettings& settings, const PairObserver& observe,
                     const PairInputs& in, const FeatureList& first, const FeatureList& second) {
    const std::size_t v = in.v;
    if (!oneDescriptorLength(first, second, 1, in.sequence.views[v].index, record.viewProblems[v])) return;
    const MeasureSettings pairSettings = pairSettingsOf(record, settings, in);
    FeatureMatchList matches;
    record.pairs[v] = measurePair(first, second, record.homographies[v], in.firstSize, in.secondSize, pairSettings,
                                  observe ? &matches : nullptr);
    if (observe) observe(MeasuredPair{in.s, in.q, v, first, second, record.homographies[v], matches});
}

// A match source's pair: its keypoints in the measured pixels, its matches instead of ours.
void measureGivenUnitPair(UnitRecord& record, const MeasureSettings& settings, const PairObserver& observe,
                          const PairInputs& in) {
    const std::size_t v = in.v;
    const auto scale = [](int measured, int original) {
        return original > 0 ? static_cast<double>(measured) / original : 1.0;
    };
    const ImageSize firstOriginal = record.originalSizes[0], secondOriginal = record.originalSizes[v + 1];
    GivenPair pair = givenPairOf(record.given[v], scale(in.firstSize.width, firstOriginal.width),
                                 scale(in.firstSize.height, firstOriginal.height),
                                 scale(in.secondSize.width, secondOriginal.width),
                                 scale(in.secondSize.height, secondOriginal.height));
    const bool hasMatches = record.given[v].hasMatches;
    record.given[v] = GivenMatches();
    // No matches for the pair in the files: its keypoints are matched by their descriptors, as
    // any feature source's are.
    if (!hasMatches) {
        measureUnitPair(record, settings, observe, in, pair.first, pair.second);
        return;
    }
    const MeasureSettings pairSettings = pairSettingsOf(record, settings, in);
    record.pairs[v] = measureGivenPair(pair.first, pair.second, pair.matches, pair.scored, record.homographies[v],
                                       in.firstSize, in.secondSize, pairSettings);
    if (observe)
        observe(MeasuredPair{in.s, in.q, v, pair.first, pair.second, record.homographies[v], pair.matches, true});
}

// Every pair of an h5: source, read in one child process before any task starts: forking one per
// pair from the worker threads would cost more and, under some allocators, could stall. A pair's
// problem, or the files', becomes the view's problem. `records` holds the source's units in the
// order of `sequences`.
void readH5Pairs(const FeatureSource& source, const std::vector<Sequence>& sequences, UnitRecord* records) {
    std::vector<H5PairRequest> requests;
    for (const Sequence& sequence : sequences)
        for (const SequenceView& view : sequence.views)
            requests.push_back(
                H5PairRequest{h5ImageName(sequence, sequence.firstImage), h5ImageName(sequence, view.imagePath)});
    std::vector<GivenMatches> given;
    std::vector<std::string> pairProblems;
    std::string problem;
    const bool read = readH5MatchesBatch(source.h5Features, source.h5Matches, requests, given, pairProblems, problem);
    std::size_t r = 0;
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        for (std::size_t v = 0; v < sequences[q].views.size(); ++v, ++r) {
            if (!read) {
                records[q].viewProblems[v] = problem;
            } else if (!pairProblems[r].empty()) {
                records[q].viewProblems[v] = pairProblems[r];
            } else {
                records[q].given[v] = std::move(given[r]);
            }
        }
    }
}

}  // namespace

void runSequenceTasks(const std::vector<SequenceTasks>& units, const std::vector<std::size_t>& order, int threads,
                      const std::function<void(std::size_t unit)>& unitDone) {
    // Tasks in the order threads take them: each unit's image 1, then its views. A thread moves on
    // to the next unit only when every task of the one before is taken, and a unit holds features
    // only while one of its tasks runs, so at most `threads` units hold features at once.
    struct Task {
        std::size_t unit;
        std::size_t view;  // 0 for image 1
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<UnitState>> states(units.size());
    for (std::size_t u : order) {
        const std::size_t views = units[u].views;
        states[u].reset(new UnitState);
        UnitState& state = *states[u];
        state.tasksLeft = views + 1;
        state.parked.resize(views);
        state.parkedSizes.resize(views);
        state.isParked.assign(views, false);
        for (std::size_t t = 0; t <= views; ++t) tasks.push_back(Task{u, t});
    }
    std::mutex doneMutex;
    parallelFor(tasks.size(), threads, [&](std::size_t t) {
        const std::size_t u = tasks[t].unit;
        UnitState& state = *states[u];
        if (tasks[t].view == 0) {
            runFirstTask(state, units[u]);
        } else {
            runViewTask(state, tasks[t].view, units[u]);
        }
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (--state.tasksLeft > 0) return;
        }
        states[u].reset();
        if (!unitDone) return;
        std::lock_guard<std::mutex> lock(doneMutex);
        unitDone(u);
    });
}

std::vector<SequenceRun> evaluateSequences(const std::vector<FeatureSource>& sources,
                                           const std::vector<Sequence>& sequences, const MeasureSettings& settings,
                                           int threads, const std::function<void()>& unitDone,
                                           const PairObserver& observe) {
    // Largest sequences first, so that no thread is left with a big one at the end; the sources of
    // a sequence run close together. Only the order of work changes, not that of the results.
    std::vector<std::size_t> byCost(sequences.size());
    std::vector<double> cost(sequences.size());
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        byCost[q] = q;
        cost[q] = sequenceCost(sequences[q]);
    }
    std::stable_sort(byCost.begin(), byCost.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });

    // Unit s * sequences.size() + q is sequence q under source s.
    std::vector<UnitRecord> records(sources.size() * sequences.size());
    std::vector<SequenceTasks> units(records.size());
    std::vector<std::size_t> order;
    for (std::size_t q : byCost) {
        const Sequence& sequence = sequences[q];
        const std::size_t views = sequence.views.size();
        for (std::size_t s = 0; s < sources.size(); ++s) {
            const std::size_t u = s * sequences.size() + q;
            order.push_back(u);
            UnitRecord& record = records[u];
            record.homographies.resize(views);
            record.homographyProblems.resize(views);
            record.viewProblems.resize(views);
            record.pairs.resize(views);
            record.originalSizes.resize(views + 1);
            record.given.resize(views);
            const FeatureSource& source = sources[s];
            SequenceTasks& unit = units[u];
            unit.views = views;
            unit.load = [&record, &source, &sequence, &settings](std::size_t view, FeatureList& features,
                                                                 ImageSize& size) {
                return loadUnitView(record, source, sequence, settings, view, features, size);
            };
            unit.pair = [&record, &source, &settings, &sequence, &observe, s, q](
                            std::size_t view, const FeatureList& first, ImageSize firstSize,
                            const FeatureList& second, ImageSize secondSize) {
                const std::size_t v = view - 1;
                guarded(record.viewProblems[v], [&] {
                    const PairInputs in{sequence, q, s, v, firstSize, secondSize};
                    if (givesMatches(source)) {
                        measureGivenUnitPair(record, settings, observe, in);
                    } else {
                        measureUnitPair(record, settings, observe, in, first, second);
                    }
                });
            };
        }
    }
    for (std::size_t s = 0; s < sources.size(); ++s)
        if (sources[s].kind == SourceKind::h5Files) readH5Pairs(sources[s], sequences, &records[s * sequences.size()]);
    std::vector<SequenceRun> runs(units.size());
    runSequenceTasks(units, order, threads, [&](std::size_t u) {
        runs[u] = finishedRun(records[u]);
        if (unitDone) unitDone();
    });
    return runs;
}

std::vector<bool> failedSequences(const std::vector<SequenceRun>& runs, const std::vector<Sequence>& sequences,
                                  std::size_t sourceCount, std::vector<std::string>& problems) {
    return failedUnits(
        runs, sequences.size(), sourceCount, [&](std::size_t q) { return "skipped sequence " + sequences[q].name; },
        problems);
}

}  // namespace features
