// One sequence under one source, and a dataset's sequences under its sources on threads.
#include "engine/sequenceEvaluation.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>

#include "engine/homography.h"
#include "imagelib/image.h"
#include "support/pictureSize.h"
#include "support/threads.h"

namespace {

// Measures image pairs for every combination of feature source and sequence, and gathers the
// outcomes in one flat list. evaluateSequences sorts the sequences by cost and hands out units
// through parallelFor; each unit calls evaluateSequence, which runs measureSequence and turns
// exceptions into a problem text. A run with a non-empty problem has failed and holds no pairs.
// The run of source s on sequence q sits at s * sequences.size() + q, a layout failedSequences
// relies on as well, so the two must change together.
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

void measureSequence(const FeatureSource& source, const Sequence& sequence, const MeasureSettings& settings,
                     SequenceRun& run) {
    std::vector<Homography> homographies(sequence.views.size());
    // All homographies are read before any features are loaded, so an unreadable one ends the run
    // early.
    for (std::size_t v = 0; v < sequence.views.size(); ++v)
        if (!readHomographyOf(sequence.views[v], homographies[v], run.problem)) return;
    FeatureList first, second;
    ImageSize firstSize, secondSize;
    // The first image counts as index 1 and is loaded once; its features serve every pair, while
    // second is filled again for each view.
    if (!loadViewFeatures(source, sequence.firstImage, sequence.folder, sequence.name, 1, first, firstSize,
                          run.problem))
        return;
    for (std::size_t v = 0; v < sequence.views.size(); ++v) {
        const SequenceView& view = sequence.views[v];
        if (!loadViewFeatures(source, view.imagePath, sequence.folder, sequence.name, view.index, second, secondSize,
                              run.problem))
            return;
        run.pairs.push_back(measurePair(first, second, homographies[v], firstSize, secondSize, settings));
    }
}

// Pixels to detect on, from the headers alone; 0 when unknown.
double sequenceCost(const Sequence& sequence) {
    long long width = 0, height = 0;
    if (!readPictureSize(sequence.firstImage.c_str(), width, height)) return 0.0;
    // The other views are taken to be as large as the first image: 640 by 480 with 5 views gives
    // 640 * 480 * 6 = 1843200.
    return static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(sequence.views.size() + 1);
}

}  // namespace

SequenceRun evaluateSequence(const FeatureSource& source, const Sequence& sequence, const MeasureSettings& settings) {
    SequenceRun run;
    try {
        measureSequence(source, sequence, settings, run);
    } catch (const CError& error) {
        run.problem = error.message;
    } catch (const std::bad_alloc&) {
        run.problem = "out of memory";
    } catch (const std::exception& error) {
        run.problem = error.what();
    }
    // A failure at a later view leaves earlier pairs behind; dropping them keeps a partial run
    // from looking like a result.
    if (!run.problem.empty()) run.pairs.clear();
    return run;
}

std::vector<SequenceRun> evaluateSequences(const std::vector<FeatureSource>& sources,
                                           const std::vector<Sequence>& sequences, const MeasureSettings& settings,
                                           int threads, const std::function<void()>& unitDone) {
    // Largest sequences first, so that no thread is left with a big one at the end; the sources of
    // a sequence run close together. Only the order of work changes, not that of the results.
    std::vector<std::size_t> order(sequences.size());
    std::vector<double> cost(sequences.size());
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        order[q] = q;
        cost[q] = sequenceCost(sequences[q]);
    }
    // Equal costs keep their input order, and sequences of unknown size, at cost 0, go last.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    // Each unit has its own slot from the start, so threads store results without a lock.
    std::vector<SequenceRun> runs(sources.size() * sequences.size());
    std::mutex doneMutex;
    parallelFor(runs.size(), threads, [&](std::size_t u) {
        // With 2 sources and 3 sequences, u = 3 gives s = 1 and q = order[1]; if that is 2, the
        // result goes to slot 1 * 3 + 2 = 5.
        const std::size_t q = order[u / sources.size()], s = u % sources.size();
        runs[s * sequences.size() + q] = evaluateSequence(sources[s], sequences[q], settings);
        if (!unitDone) return;
        // Calls to unitDone are made one at a time, so it needs no locking against itself.
        std::lock_guard<std::mutex> lock(doneMutex);
        unitDone();
    });
    return runs;
}

std::vector<bool> failedSequences(const std::vector<SequenceRun>& runs, const std::vector<Sequence>& sequences,
                                  std::size_t sourceCount, std::vector<std::string>& problems) {
    std::vector<bool> failed(sequences.size(), false);
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        // One failing source marks the sequence as failed for all, and stopping there reports one
        // problem per sequence.
        for (std::size_t s = 0; s < sourceCount && !failed[q]; ++s) {
            const SequenceRun& run = runs[s * sequences.size() + q];
            if (run.problem.empty()) continue;
            failed[q] = true;
            problems.push_back("skipped sequence " + sequences[q].name + ": " + run.problem);
        }
    }
    return failed;
}
