// evaluate: every pair of every sequence of a dataset measured for each feature source, on threads.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/evaluationOptions.h"
#include "engine/datasetLayout.h"
#include "engine/datasetMeasures.h"
#include "engine/evaluationReport.h"
#include "engine/featureSources.h"
#include "engine/homography.h"
#include "pictures/evaluationPlot.h"
#include "support/pictureSize.h"

namespace {

// One sequence under one source: the unit of work a thread takes.
struct UnitResult {
    std::string problem;  // empty when every pair was measured
    std::vector<PairMeasures> pairs;
};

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

void runUnit(const FeatureSource& source, const Sequence& sequence, const MeasureSettings& settings,
             UnitResult& result) {
    try {
        std::vector<Homography> homographies(sequence.views.size());
        for (std::size_t v = 0; v < sequence.views.size(); ++v)
            if (!readHomographyOf(sequence.views[v], homographies[v], result.problem)) return;
        FeatureList first, second;
        ImageSize firstSize, secondSize;
        if (!loadViewFeatures(source, sequence.firstImage, sequence.folder, sequence.name, 1, first, firstSize,
                              result.problem))
            return;
        for (std::size_t v = 0; v < sequence.views.size(); ++v) {
            const SequenceView& view = sequence.views[v];
            if (!loadViewFeatures(source, view.imagePath, sequence.folder, sequence.name, view.index, second,
                                  secondSize, result.problem))
                return;
            result.pairs.push_back(measurePair(first, second, homographies[v], firstSize, secondSize, settings));
        }
    } catch (const CError& error) {
        result.problem = error.message;
    } catch (const std::bad_alloc&) {
        result.problem = "out of memory";
    } catch (const std::exception& error) {
        result.problem = error.what();
    }
    if (!result.problem.empty()) result.pairs.clear();
}

// Names may hold line breaks; a message stays one line.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = '?';
    return text;
}

std::string clock(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// A one-line display on the terminal that standard error was when the run began.
class Progress {
public:
    Progress(std::size_t total) : total_(total), start_(std::chrono::steady_clock::now()) {
        if (isatty(2)) fd_ = dup(2);
    }
    ~Progress() {
        if (fd_ < 0) return;
        show(total_);
        write("\n");
        close(fd_);
    }
    void show(std::size_t done) {
        if (fd_ < 0) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string line = "\revaluate: " + std::to_string(done) + "/" + std::to_string(total_) +
                           " sequence runs done, " + clock(elapsed) + " elapsed";
        if (done > 0 && done < total_)
            line +=
                ", about " + clock(elapsed / static_cast<double>(done) * static_cast<double>(total_ - done)) + " left";
        write(line + "\033[K");
    }

private:
    void write(const std::string& text) {
        if (::write(fd_, text.data(), text.size()) < 0) return;
    }
    std::size_t total_;
    std::chrono::steady_clock::time_point start_;
    int fd_ = -1;
};

// Runs every unit on `threads` threads; results land in their unit's slot.
void runUnits(const std::vector<FeatureSource>& sources, const std::vector<Sequence>& sequences,
              const MeasureSettings& settings, int threads, std::vector<UnitResult>& results) {
    const std::size_t units = sources.size() * sequences.size();
    results.assign(units, UnitResult());
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    // Largest sequences first, so that no thread is left with a big one at the end; the sources
    // of a sequence run close together. Only the order of work changes, not that of the results.
    std::vector<std::size_t> order(sequences.size());
    std::vector<double> cost(sequences.size(), 0.0);
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        order[q] = q;
        long long width = 0, height = 0;
        if (readPictureSize(sequences[q].firstImage.c_str(), width, height))
            cost[q] = static_cast<double>(width) * static_cast<double>(height) *
                      static_cast<double>(sequences[q].views.size() + 1);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    auto work = [&]() {
        for (std::size_t u = next++; u < units; u = next++) {
            const std::size_t q = order[u / sources.size()], s = u % sources.size();
            runUnit(sources[s], sequences[q], settings, results[s * sequences.size() + q]);
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            finished.notify_one();
        }
    };
    Progress progress(units);
    std::vector<std::thread> workers;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(threads), units);
    for (std::size_t t = 0; t < count; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    if (workers.empty()) work();
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < units) {
            progress.show(done);
            finished.wait_for(lock, std::chrono::milliseconds(500));
        }
    }
    for (std::thread& worker : workers) worker.join();
}

// The folder an output file goes into must exist before hours of work, not after.
bool outputFolderExists(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    return parent.empty() || std::filesystem::is_directory(parent, error);
}

int runEvaluate(int argc, char** argv) {
    EvaluationOptions options;
    std::string problem;
    if (!parseEvaluationOptions(argc, argv, options, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    if (options.help) {
        fputs(evaluateHelp().c_str(), stdout);
        return 0;
    }
    std::vector<FeatureSource> sources;
    std::set<std::string> names;
    for (const std::string& text : options.sources) {
        FeatureSource source;
        if (!parseFeatureSource(text, source, problem)) {
            printf("%s\n", problem.c_str());
            return -1;
        }
        if (!names.insert(source.name).second) {
            printf("feature source %s given twice\n", source.name.c_str());
            return -1;
        }
        sources.push_back(source);
    }
    std::set<std::string> outputs;
    for (const std::string* path : {&options.csvPath, &options.jsonPath, &options.plotPath}) {
        if (path->empty()) continue;
        if (!outputs.insert(*path).second) {
            printf("%s is named for two outputs\n", path->c_str());
            return -1;
        }
        if (!outputFolderExists(*path)) {
            printf("couldn't write %s: no such folder\n", path->c_str());
            return -1;
        }
    }

    std::vector<Sequence> all;
    switch (findSequences(options.dataset, all)) {
        case DatasetRead::ok:
            break;
        case DatasetRead::notAFolder:
            printf("couldn't read dataset %s: not a folder\n", options.dataset.c_str());
            return -1;
        case DatasetRead::unreadable:
            printf("couldn't read dataset %s: a folder below it cannot be listed\n", options.dataset.c_str());
            return -1;
    }
    if (all.empty()) {
        printf("no sequence in dataset %s\n", options.dataset.c_str());
        return -1;
    }
    std::vector<Sequence> sequences;
    std::vector<long> positions;
    for (std::size_t p = 0; p < all.size(); ++p) {
        if (static_cast<long>(p) % options.shardCount != options.shardIndex) continue;
        sequences.push_back(all[p]);
        positions.push_back(static_cast<long>(p));
    }

    std::vector<UnitResult> results;
    runUnits(sources, sequences, options.settings, options.threads, results);

    // A sequence that fails under any source is left out under every source, so that all
    // sources are compared on the same pairs.
    std::vector<bool> failed(sequences.size(), false);
    for (std::size_t q = 0; q < sequences.size(); ++q) {
        for (std::size_t s = 0; s < sources.size() && !failed[q]; ++s) {
            const UnitResult& result = results[s * sequences.size() + q];
            if (result.problem.empty()) continue;
            failed[q] = true;
            printf("%s\n", oneLine("skipped sequence " + sequences[q].name + ": " + result.problem).c_str());
        }
    }
    std::vector<EvaluationRow> rows;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (std::size_t q = 0; q < sequences.size(); ++q) {
            if (failed[q]) continue;
            const UnitResult& result = results[s * sequences.size() + q];
            for (std::size_t v = 0; v < result.pairs.size(); ++v)
                rows.push_back(makeEvaluationRow(sources[s].name, sequences[q].name, positions[q],
                                                 sequences[q].views[v].index, result.pairs[v]));
        }
    }

    if (!writeOutputFiles({{options.csvPath, options.csvPath.empty() ? "" : evaluationCsv(rows)},
                           {options.jsonPath, options.jsonPath.empty() ? "" : evaluationJson(rows)},
                           {options.plotPath, options.plotPath.empty() ? "" : drawEvaluationPlot(rows)}}))
        return -1;
    fputs(evaluationTable(rows).c_str(), stdout);
    for (bool f : failed)
        if (f) return -1;
    return 0;
}

}  // namespace

int evaluateCommand(int argc, char** argv) {
    try {
        return runEvaluate(argc, argv);
    } catch (const std::bad_alloc&) {
        printf("out of memory\n");
        return -1;
    }
}
