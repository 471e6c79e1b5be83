// One sequence under one source, and a dataset's sequences under its sources on threads.
#include "engine/evaluate/sequenceEvaluation.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "engine/features/homography.h"
#include "imagelib/image.h"
#include "engine/pixels/pictureSize.h"
#include "support/threads.h"

namespace features {

namespace {

bool readHomographyOf(const SequenceView& view, Homography& H, std::string& problem) {
    return readHomographyFile(view.homographyPath, H, problem);
}

// Runs `step`, turning what it throws into the problem it names. Running out of memory is not
// the sequence's problem: it ends the whole run, whatever the thread count, so it goes on.
template <class Step>
void guarded(std::string& problem, Step step) {
    try {
        step();
    } catch (const CError& error) {
        problem = error.message;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        problem = error.what();
    }
}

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
            const FeatureSource& source = sources[s];
            SequenceTasks& unit = units[u];
            unit.views = views;
            unit.load = [&record, &source, &sequence, &settings](std::size_t view, FeatureList& features,
                                                                 ImageSize& size) {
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
                        readHomographyOf(sequence.views[v], record.homographies[v], record.homographyProblems[v]);
                });
                if (!homographyRead) return false;
                guarded(record.viewProblems[v], [&] {
                    loadViewFeatures(source, sequence.views[v].imagePath, sequence.folder, sequence.name,
                                     sequence.views[v].index, features, size, record.viewProblems[v], settings.resize,
                                     &record.originalSizes[view]);
                });
                return record.viewProblems[v].empty();
            };
            unit.pair = [&record, &settings, &sequence, &observe, s, q](std::size_t view, const FeatureList& first,
                                                                        ImageSize firstSize, const FeatureList& second,
                                                                        ImageSize secondSize) {
                const std::size_t v = view - 1;
                guarded(record.viewProblems[v], [&] {
                    if (!oneDescriptorLength(first, second, 1, sequence.views[v].index, record.viewProblems[v])) return;
                    MeasureSettings pairSettings = settings;
                    pairSettings.ransac.seed = homographySeed(sequence.name, sequence.views[v].index);
                    if (settings.resize.side != ResizeRule::Side::none)
                        record.homographies[v] = scaledHomography(record.homographies[v], record.originalSizes[0],
                                                                  firstSize, record.originalSizes[view], secondSize);
                    if (!observe) {
                        record.pairs[v] =
                            measurePair(first, second, record.homographies[v], firstSize, secondSize, pairSettings);
                        return;
                    }
                    FeatureMatchList matches;
                    record.pairs[v] = measurePair(first, second, record.homographies[v], firstSize, secondSize,
                                                  pairSettings, &matches);
                    observe(MeasuredPair{s, q, v, first, second, record.homographies[v], matches});
                });
            };
        }
    }
    std::vector<SequenceRun> runs(units.size());
    runSequenceTasks(units, order, threads, [&](std::size_t u) {
        runs[u] = finishedRun(records[u]);
        if (unitDone) unitDone();
    });
    return runs;
}

std::vector<bool> failedSequences(const std::vector<SequenceRun>& runs, const std::vector<Sequence>& sequences,
                                  std::size_t sourceCount, std::vector<std::string>& problems) {
    std::vector<bool> failed(sequences.size(), false);
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        for (std::size_t s = 0; s < sourceCount && !failed[q]; ++s) {
            const SequenceRun& run = runs[s * sequences.size() + q];
            if (run.problem.empty()) continue;
            failed[q] = true;
            problems.push_back("skipped sequence " + sequences[q].name + ": " + run.problem);
        }
    }
    return failed;
}

}  // namespace features
