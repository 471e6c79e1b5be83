// evaluate: every pair of every sequence of a dataset measured for each feature source, on threads.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/evaluateProgress.h"
#include "cli/evaluationOptions.h"
#include "cli/reportOutput.h"
#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/evaluationReport.h"
#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/sequenceEvaluation.h"
#include "pictures/evaluationPlot.h"
#include "support/terminalText.h"

namespace features {

namespace {

// Every file the evaluation of these sequences reads: images, homographies and the feature or key
// files the sources' patterns name.
std::vector<std::string> evaluationInputs(const std::vector<Sequence>& sequences,
                                          const std::vector<FeatureSource>& sources) {
    std::vector<std::string> inputs;
    for (const Sequence& sequence : sequences) {
        std::vector<int> views = {1};
        inputs.push_back(sequence.firstImage);
        for (const SequenceView& view : sequence.views) {
            inputs.insert(inputs.end(), {view.imagePath, view.homographyPath});
            views.push_back(view.index);
        }
        for (const FeatureSource& source : sources) {
            if (source.kind == SourceKind::detector) continue;
            for (int n : views) inputs.push_back(expandPattern(source.pattern, sequence.folder, sequence.name, n));
        }
    }
    return inputs;
}

// The folder an output file goes into must exist before hours of work, not after.
bool outputFolderExists(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    return parent.empty() || std::filesystem::is_directory(parent, error);
}

// What the report folder must not hold, since it replaces the folder: the dataset, every file the
// evaluation reads, and the other outputs.
std::vector<std::string> reportMustNotHold(const EvaluationOptions& options, const std::vector<FeatureSource>& sources,
                                           const std::vector<Sequence>& sequences) {
    std::vector<std::string> paths = evaluationInputs(sequences, sources);
    paths.insert(paths.end(), {options.dataset, options.csvPath, options.jsonPath, options.plotPath});
    return paths;
}

}  // namespace

// Running out of memory is reported by the dispatch, naming the command.
int evaluateCommand(int argc, char** argv) {
    EvaluationOptions options;
    std::string problem;
    if (!parseEvaluationOptions(argc, argv, options, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    if (options.help) {
        fputs(evaluateHelp(argv[0]).c_str(), stdout);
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
    const std::vector<std::string> outputs = {options.csvPath, options.jsonPath, options.plotPath};
    if (!outputsAreSafe(outputs, {})) return -1;
    for (const std::string* path : {&options.csvPath, &options.jsonPath, &options.plotPath}) {
        if (path->empty()) continue;
        if (!outputFolderExists(*path)) {
            printf("couldn't write %s: no such folder\n", path->c_str());
            return -1;
        }
    }

    std::vector<Sequence> all;
    if (!findSequences(options.dataset, all, problem)) {
        printf("%s\n", problem.c_str());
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

    // Outputs that are devices, pipes or folders, or that the evaluation reads, are refused before
    // the work.
    if (!outputsAreSafe(outputs, evaluationInputs(sequences, sources)))
        return -1;
    std::unique_ptr<ReportOutput> report;
    if (!options.reportPath.empty()) {
        report.reset(new ReportOutput(options.reportPath));
        if (!report->open(reportMustNotHold(options, sources, sequences))) return -1;
    }

    std::vector<SequenceRun> runs;
    {
        EvaluateProgress progress(sources.size() * sequences.size());
        runs = evaluateSequences(sources, sequences, options.settings, options.threads,
                                 [&progress] { progress.unitDone(); },
                                 report ? report->pictureMaker(sequences, positions, options.settings) : PairObserver());
    }
    std::vector<std::string> problems;
    const std::vector<bool> failed = failedSequences(runs, sequences, sources.size(), problems);
    for (const std::string& problem : problems) printf("%s\n", printableText(problem).c_str());
    std::vector<EvaluationRow> rows;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (std::size_t q = 0; q < sequences.size(); ++q) {
            if (failed[q]) continue;
            const SequenceRun& run = runs[s * sequences.size() + q];
            for (std::size_t v = 0; v < run.pairs.size(); ++v)
                rows.push_back(makeEvaluationRow(sources[s].name, sequences[q].name, positions[q],
                                                 sequences[q].views[v].index, run.pairs[v]));
        }
    }

    if (report) {
        ReportContents contents;
        contents.command = commandLineText(argc, argv);
        contents.problems = problems;
        contents.rows = rows;
        contents.csvFile = "evaluation.csv";
        if (!report->write(contents, evaluationCsv(rows))) return -1;
    }
    if (!writeOutputFiles({{options.csvPath, options.csvPath.empty() ? "" : evaluationCsv(rows)},
                           {options.jsonPath, options.jsonPath.empty() ? "" : evaluationJson(rows)},
                           {options.plotPath, options.plotPath.empty() ? "" : drawEvaluationPlot(rows)}}))
        return -1;
    if (report && !report->publish()) return -1;
    fputs(evaluationTable(rows).c_str(), stdout);
    for (bool f : failed)
        if (f) return -1;
    return 0;
}

}  // namespace features
