// evaluate: every pair of every sequence of a dataset measured for each feature source, on threads.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/evaluateProgress.h"
#include "cli/evaluationOptions.h"
#include "cli/reportOutput.h"
#include "engine/evaluate/datasetEvaluation.h"
#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"
#include "support/terminalText.h"

namespace features {

namespace {

// The folder an output file goes into must exist before hours of work, not after.
bool outputFolderExists(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    // A bare file name has an empty parent and goes into the current folder. The overload with an
    // error code gives false instead of throwing when the folder can't be examined.
    return parent.empty() || std::filesystem::is_directory(parent, error);
}

// The settings file beside the CSV file; empty without one.
std::string settingsFile(const EvaluationOptions& options) {
    return options.csvPath.empty() ? "" : settingsPathFor(options.csvPath);
}

// What the report folder must not hold, since it replaces the folder: the dataset, every file the
// evaluation reads, and the other outputs.
std::vector<std::string> reportMustNotHold(const EvaluationOptions& options, const DatasetRequest& request,
                                           const DatasetEvaluation& evaluation) {
    std::vector<std::string> paths = datasetInputs(request, evaluation);
    paths.insert(paths.end(),
                 {options.dataset, options.csvPath, settingsFile(options), options.jsonPath, options.plotPath});
    return paths;
}

// Outputs that are one file or go into a missing folder are refused before the dataset is read;
// prints one line and returns false.
bool outputNamesAreUsable(const EvaluationOptions& options, const std::vector<std::string>& outputs) {
    if (!outputsAreSafe(outputs, {})) return false;
    for (const std::string* path : {&options.csvPath, &options.jsonPath, &options.plotPath}) {
        if (path->empty()) continue;
        if (!outputFolderExists(*path)) {
            printf("couldn't write %s: no such folder\n", path->c_str());
            return false;
        }
    }
    return true;
}

DatasetRequest datasetRequest(const EvaluationOptions& options) {
    DatasetRequest request;
    request.dataset = options.dataset;
    request.sources = options.sources;
    request.pairs = options.pairs;
    request.settings = options.settings;
    request.exclude = options.exclude;
    request.excludeLarge = options.excludeLarge;
    request.shardIndex = options.shardIndex;
    request.shardCount = options.shardCount;
    request.threads = options.threads;
    return request;
}

// The sources, the outputs' names and the dataset's sequences; false once one line is printed.
bool readInputs(const EvaluationOptions& options, const DatasetRequest& request,
                const std::vector<std::string>& outputs, DatasetEvaluation& evaluation) {
    std::string problem;
    if (readDatasetSources(request, evaluation, problem)) {
        if (!outputNamesAreUsable(options, outputs)) return false;
        if (readDatasetSequences(request, evaluation, problem) && datasetHasSequences(request, evaluation, problem))
            return true;
    }
    printf("%s\n", problem.c_str());
    return false;
}

// Every pair measured, with the progress line on the terminal and the report's pictures drawn as
// pairs are measured.
void measure(DatasetRequest request, DatasetEvaluation& evaluation, ReportOutput* report) {
    EvaluateProgress progress(datasetUnits(evaluation));
    request.unitDone = [&progress] { progress.unitDone(); };
    if (report && evaluation.pairList)
        request.observePoses = report->posePictureMaker(evaluation.pairs, evaluation.positions, request.settings);
    else if (report)
        request.observe = report->pictureMaker(evaluation.sequences, evaluation.positions, request.settings);
    evaluateDatasetPairs(request, evaluation);
}

// The report, the CSV, JSON and plot files, all or none; false once one line is printed.
bool writeResults(int argc, char** argv, const EvaluationOptions& options, ReportOutput* report,
                  const std::vector<std::string>& problems, const std::vector<EvaluationRow>& rows,
                  const MoreColumns& more, const std::vector<SettingEntry>& settings) {
    if (report) {
        ReportContents contents;
        contents.command = commandLineText(argc, argv);
        contents.settings = settingsLine(settings);
        contents.problems = problems;
        contents.rows = rows;
        contents.csvFile = "evaluation.csv";
        if (!report->write(contents, evaluationCsv(rows, more))) return false;
    }
    const std::string settingsPath = settingsFile(options);
    if (!writeOutputFiles({{options.csvPath, options.csvPath.empty() ? "" : evaluationCsv(rows, more)},
                           {settingsPath, settingsPath.empty() ? "" : settingsJsonObject(settings, 2) + "\n"},
                           {options.jsonPath, options.jsonPath.empty() ? "" : evaluationJson(rows, settings)},
                           {options.plotPath, options.plotPath.empty() ? "" : drawEvaluationPlot(rows)}}))
        return false;
    return !report || report->publish();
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
    const DatasetRequest request = datasetRequest(options);
    DatasetEvaluation evaluation;
    const std::vector<std::string> outputs = {options.csvPath, settingsFile(options), options.jsonPath,
                                              options.plotPath};
    if (!readInputs(options, request, outputs, evaluation)) return -1;

    // Outputs that are devices, pipes or folders, or that the evaluation reads, are refused before
    // the work.
    if (!outputsAreSafe(outputs, datasetInputs(request, evaluation))) return -1;
    std::unique_ptr<ReportOutput> report;
    if (!options.reportPath.empty()) {
        report.reset(new ReportOutput(options.reportPath));
        if (!report->open(reportMustNotHold(options, request, evaluation))) return -1;
    }

    measure(request, evaluation, report.get());
    for (const std::string& line : evaluation.problems) printf("%s\n", printableText(line).c_str());
    const std::vector<EvaluationRow> rows = evaluationRows(evaluation);
    const std::vector<SettingEntry> settings = settingEntries(datasetSettings(request, evaluation));
    if (!writeResults(argc, argv, options, report.get(), evaluation.problems, rows, evaluation.moreColumns, settings))
        return -1;
    fputs(evaluationTable(rows, settings).c_str(), stdout);
    // A sequence or pair left out, or a line of the pair list refused.
    return evaluation.problems.empty() ? 0 : -1;
}

}  // namespace features
