// mergeEvaluations: the CSV files of sharded evaluate runs joined into the single run's outputs,
// written as the rows come: only the summaries and the figure's sums are held (and the rows, for a
// report page, which shows them all).
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/evaluationOptions.h"
#include "cli/reportOutput.h"
#include "engine/evaluate/evaluationMerge.h"
#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"
#include "support/outputFile.h"

namespace features {

namespace {

// The CSV, JSON and figure files, each written as the rows come and put in place at the end.
class MergeOutputs {
public:
    // Opens the files asked for; prints one line and returns false when one cannot be.
    bool open(const MergeOptions& options, const std::vector<SettingEntry>& settings) {
        const std::string settingsPath = settings.empty() ? "" : settingsPathFor(options.csvPath);
        for (auto [path, file] :
             {std::make_pair(&options.csvPath, &csv_), std::make_pair(&settingsPath, &settings_),
              std::make_pair(&options.jsonPath, &json_), std::make_pair(&options.plotPath, &plotFile_)}) {
            if (path->empty()) continue;
            file->reset(new OutputFile(*path));
            if (!(*file)->open()) return failed(**file);
            files_.push_back(file->get());
        }
        if (settings_) settings_->write(settingsJsonObject(settings, 2) + "\n");
        if (json_) json_->write(evaluationJsonHead(settings));
        return true;
    }

    // The CSV's header, once the parts' columns are known.
    void begin(const MoreColumns& more) {
        if (csv_) csv_->write(evaluationCsvHeader(more));
    }

    void add(const EvaluationRow& row) {
        if (csv_) csv_->write(evaluationCsvLine(row));
        if (json_) json_->write(evaluationJsonRow(row, !anyRows_));
        if (plotFile_) plot_.add(row);
        summaries_.add(row);
        anyRows_ = true;
    }

    // Writes the JSON file's summaries and the figure, then checks every file whole.
    bool finish() {
        if (json_)
            writeEvaluationJsonTail(summaries_.finish(), anyRows_,
                                    [this](const std::string& text) { json_->write(text); });
        if (plotFile_) plotFile_->write(plot_.svg());
        for (OutputFile* file : files_)
            if (!file->finish()) return failed(*file);
        return true;
    }

    bool publish() {
        for (OutputFile* file : files_)
            if (!file->publish()) return failed(*file);
        return true;
    }

    const std::vector<EvaluationSummary>& summaries() { return summaries_.finish(); }

private:
    static bool failed(const OutputFile& file) {
        printf("couldn't write %s: %s\n", file.path().c_str(), file.reason().c_str());
        return false;
    }

    std::unique_ptr<OutputFile> csv_, settings_, json_, plotFile_;
    std::vector<OutputFile*> files_;
    EvaluationSummaries summaries_;
    EvaluationPlot plot_;
    bool anyRows_ = false;
};

// The report page's contents: every row, and a note that shards hold no pictures.
bool writeMergeReport(ReportOutput& report, std::vector<EvaluationRow> rows, const MoreColumns& more,
                      const std::vector<SettingEntry>& settings, int argc, char** argv) {
    ReportContents contents;
    contents.command = commandLineText(argc, argv);
    if (!settings.empty()) contents.settings = settingsLine(settings);
    contents.note =
        "Made by mergeEvaluations from the CSV files of evaluate's shards, which hold no images: this page has "
        "no thumbnails or match pictures. evaluate --report on the dataset draws them.";
    contents.csvFile = "evaluation.csv";
    const std::string rowsText = evaluationCsv(rows, more);
    contents.rows = std::move(rows);
    return report.write(contents, rowsText);
}

}  // namespace

// Running out of memory is reported by the dispatch, naming the command.
int mergeEvaluationsCommand(int argc, char** argv) {
    MergeOptions options;
    std::string problem;
    if (!parseMergeOptions(argc, argv, options, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    if (options.help) {
        fputs(mergeEvaluationsHelp(argv[0]).c_str(), stdout);
        return 0;
    }
    // The parts' settings files are inputs too, and the output's is written only beside a merge
    // of parts that have them; its name is checked either way.
    std::vector<std::string> inputs = options.parts;
    for (const std::string& part : options.parts) inputs.push_back(settingsPathFor(part));
    const std::string settingsPath = settingsPathFor(options.csvPath);
    if (!outputsAreSafe({options.csvPath, settingsPath, options.jsonPath, options.plotPath}, inputs)) return -1;
    std::vector<SettingEntry> settings;
    if (!mergedSettings(options.parts, settings, problem)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    // A settings file left beside OUT.csv would name settings these parts do not record.
    struct stat status;
    if (settings.empty() && lstat(settingsPath.c_str(), &status) == 0) {
        printf("won't merge into %s: %s beside it names settings the parts do not record\n", options.csvPath.c_str(),
               settingsPath.c_str());
        return -1;
    }
    std::unique_ptr<ReportOutput> report;
    if (!options.reportPath.empty()) {
        std::vector<std::string> mustNotHold = inputs;
        mustNotHold.insert(mustNotHold.end(), {options.csvPath, settingsPath, options.jsonPath, options.plotPath});
        report.reset(new ReportOutput(options.reportPath));
        if (!report->open(mustNotHold)) return -1;
    }

    MergeOutputs outputs;
    if (!outputs.open(options, settings)) return -1;
    std::vector<EvaluationRow> reportRows;
    MoreColumns more;
    bool begun = false;
    const auto each = [&](const EvaluationRow& row) {
        if (!begun) outputs.begin(more);
        begun = true;
        outputs.add(row);
        if (report) reportRows.push_back(row);
        return true;
    };
    if (!mergeEvaluationParts(options.parts, each, problem, &more)) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    if (!begun) outputs.begin(more);
    if (!outputs.finish()) return -1;
    if (report && !writeMergeReport(*report, std::move(reportRows), more, settings, argc, argv)) return -1;
    if (!outputs.publish()) return -1;
    if (report && !report->publish()) return -1;
    writeEvaluationTable(
        outputs.summaries(), [](const std::string& text) { fputs(text.c_str(), stdout); }, settings);
    return 0;
}

}  // namespace features
