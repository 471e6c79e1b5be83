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
    switch (readHomographyFile(view.homographyPath, H)) {
        case HomographyRead::ok:
            return true;
        case HomographyRead::cannotOpen:
            problem = "couldn't open homography file " + view.homographyPath;
            return false;
        case HomographyRead::tooFewNumbers:
            break;
    }
    problem = "couldn't read nine numbers from homography file " + view.homographyPath;
    return false;
}

// One sequence under one source while its tasks run: task 0 detects image 1, task k detects view k
// and measures pair (1, k) as soon as image 1's features are there. A view finished before image 1
// leaves its features parked for the task of image 1 to measure.
struct UnitWork {
    std::mutex mutex;
    std::size_t tasksLeft = 0;
    bool firstDone = false;
    FeatureList first;
    ImageSize firstSize;
    std::string firstProblem;
    std::vector<FeatureList> parked;
    std::vector<ImageSize> parkedSizes;
    std::vector<bool> isParked;
    std::vector<Homography> homographies;
    std::vector<std::string> homographyProblems;
    std::vector<std::string> viewProblems;  // detecting or measuring view k
    std::vector<PairMeasures> pairs;
    PairObserver observe;
    std::size_t source = 0, sequence = 0;
};

// Runs `step`, turning what it throws into the problem it names.
template <class Step>
void guarded(std::string& problem, Step step) {
    try {
        step();
    } catch (const CError& error) {
        problem = error.message;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
    } catch (const std::exception& error) {
        problem = error.what();
    }
}

void measureView(UnitWork& work, std::size_t v, const FeatureList& second, ImageSize secondSize,
                 const MeasureSettings& settings) {
    if (!work.firstProblem.empty() || !work.homographyProblems[v].empty() || !work.viewProblems[v].empty()) return;
    guarded(work.viewProblems[v], [&] {
        if (!work.observe) {
            work.pairs[v] = measurePair(work.first, second, work.homographies[v], work.firstSize, secondSize, settings);
            return;
        }
        FeatureMatchList matches;
        work.pairs[v] =
            measurePair(work.first, second, work.homographies[v], work.firstSize, secondSize, settings, &matches);
        work.observe(MeasuredPair{work.source, work.sequence, v, work.first, second, work.homographies[v], matches});
    });
}

void runFirstTask(UnitWork& work, const FeatureSource& source, const Sequence& sequence,
                  const MeasureSettings& settings) {
    guarded(work.firstProblem, [&] {
        loadViewFeatures(source, sequence.firstImage, sequence.folder, sequence.name, 1, work.first, work.firstSize,
                         work.firstProblem);
    });
    std::vector<std::size_t> waiting;
    {
        std::lock_guard<std::mutex> lock(work.mutex);
        work.firstDone = true;
        for (std::size_t v = 0; v < work.isParked.size(); ++v)
            if (work.isParked[v]) waiting.push_back(v);
    }
    for (std::size_t v : waiting) {
        measureView(work, v, work.parked[v], work.parkedSizes[v], settings);
        FeatureList().swap(work.parked[v]);
    }
}

void runViewTask(UnitWork& work, std::size_t v, const FeatureSource& source, const Sequence& sequence,
                 const MeasureSettings& settings) {
    const SequenceView& view = sequence.views[v];
    FeatureList features;
    ImageSize size;
    bool homographyRead = false;
    guarded(work.homographyProblems[v],
            [&] { homographyRead = readHomographyOf(view, work.homographies[v], work.homographyProblems[v]); });
    if (homographyRead) {
        guarded(work.viewProblems[v], [&] {
            loadViewFeatures(source, view.imagePath, sequence.folder, sequence.name, view.index, features, size,
                             work.viewProblems[v]);
        });
    }
    {
        std::lock_guard<std::mutex> lock(work.mutex);
        if (!work.firstDone) {
            work.parked[v].swap(features);
            work.parkedSizes[v] = size;
            work.isParked[v] = true;
            return;
        }
    }
    measureView(work, v, features, size, settings);
}

// The problem a run one step after another would have stopped at: homographies first, then image 1,
// then the views in order.
SequenceRun finishedRun(UnitWork& work) {
    SequenceRun run;
    for (const std::string& problem : work.homographyProblems)
        if (run.problem.empty()) run.problem = problem;
    if (run.problem.empty()) run.problem = work.firstProblem;
    for (const std::string& problem : work.viewProblems)
        if (run.problem.empty()) run.problem = problem;
    if (run.problem.empty()) run.pairs.swap(work.pairs);
    return run;
}

// Pixels to detect on, from the headers alone; 0 when unknown.
double sequenceCost(const Sequence& sequence) {
    long long width = 0, height = 0;
    if (!readPictureSize(sequence.firstImage.c_str(), width, height)) return 0.0;
    return static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(sequence.views.size() + 1);
}

}  // namespace

std::vector<SequenceRun> evaluateSequences(const std::vector<FeatureSource>& sources,
                                           const std::vector<Sequence>& sequences, const MeasureSettings& settings,
                                           int threads, const std::function<void()>& unitDone,
                                           const PairObserver& observe) {
    // Largest sequences first, so that no thread is left with a big one at the end; the sources of
    // a sequence run close together. Only the order of work changes, not that of the results.
    std::vector<std::size_t> order(sequences.size());
    std::vector<double> cost(sequences.size());
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        order[q] = q;
        cost[q] = sequenceCost(sequences[q]);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });

    // Tasks in the order threads take them: each unit's image 1, then its views. A thread moves on
    // to the next unit only when every task of the one before is taken, and a unit holds features
    // only while one of its tasks runs, so at most `threads` units hold features at once.
    struct Task {
        std::size_t unit;  // s * sequences.size() + q
        std::size_t view;  // 0 for image 1, v + 1 for sequences[q].views[v]
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<UnitWork>> units(sources.size() * sequences.size());
    for (std::size_t q : order) {
        const std::size_t views = sequences[q].views.size();
        for (std::size_t s = 0; s < sources.size(); ++s) {
            const std::size_t u = s * sequences.size() + q;
            units[u].reset(new UnitWork);
            UnitWork& work = *units[u];
            work.tasksLeft = views + 1;
            work.parked.resize(views);
            work.parkedSizes.resize(views);
            work.isParked.assign(views, false);
            work.homographies.resize(views);
            work.homographyProblems.resize(views);
            work.viewProblems.resize(views);
            work.pairs.resize(views);
            work.observe = observe;
            work.source = s;
            work.sequence = q;
            for (std::size_t t = 0; t <= views; ++t) tasks.push_back(Task{u, t});
        }
    }
    std::vector<SequenceRun> runs(units.size());
    std::mutex doneMutex;
    parallelFor(tasks.size(), threads, [&](std::size_t t) {
        const std::size_t u = tasks[t].unit, q = u % sequences.size(), s = u / sequences.size();
        UnitWork& work = *units[u];
        if (tasks[t].view == 0) {
            runFirstTask(work, sources[s], sequences[q], settings);
        } else {
            runViewTask(work, tasks[t].view - 1, sources[s], sequences[q], settings);
        }
        {
            std::lock_guard<std::mutex> lock(work.mutex);
            if (--work.tasksLeft > 0) return;
        }
        runs[u] = finishedRun(work);
        units[u].reset();
        if (!unitDone) return;
        std::lock_guard<std::mutex> lock(doneMutex);
        unitDone();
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
