// mergeEvaluations: the CSV files of sharded evaluate runs joined into the single run's outputs,
// written as the rows come: only the summaries and the figure's sums are held (and the rows, for a
// report page, which shows them all).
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
#include "support/fileIdentity.h"
#include "support/outputFile.h"

namespace features {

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
    // The report is left out because it is a folder, which ReportOutput handles.
    const std::vector<const std::string*> paths = {&options.csvPath, &options.jsonPath, &options.plotPath};
    for (const std::string* out : paths) {
        // An empty path is an output that was not asked for, here and in the loops below.
        if (!out->empty() && !isRegularOrAbsent(*out)) {
            printf("won't write %s: it is not a regular file\n", out->c_str());
            return -1;
        }
    }
    // Each output is compared with each part before any output is opened, so a refusal leaves
    // everything as it was.
    for (const std::string& part : options.parts) {
        for (const std::string* out : paths) {
            if (!out->empty() && sameFile(*out, part)) {
                printf("won't overwrite %s: it is one of the parts\n", part.c_str());
                return -1;
            }
        }
    }
    std::unique_ptr<ReportOutput> report;
    if (!options.reportPath.empty()) {
        std::vector<std::string> inputs = options.parts;
        // The other outputs are handed to open together with the parts, including empty paths of
        // outputs not asked for.
        inputs.insert(inputs.end(), {options.csvPath, options.jsonPath, options.plotPath});
        report.reset(new ReportOutput(options.reportPath));
        if (!report->open(inputs)) return -1;
    }
    std::vector<EvaluationRow> reportRows;
    std::unique_ptr<OutputFile> csv, json, plotFile;
    // Borrowed pointers to the outputs in use; csv, json and plotFile own them and live until the
    // command returns.
    std::vector<OutputFile*> outputs;
    // The pairs hold pointers, so reset fills the variables above. An output without a path stays
    // null, which is what the tests such as if (csv) rely on.
    for (auto [path, file] : {std::make_pair(&options.csvPath, &csv), std::make_pair(&options.jsonPath, &json),
                              std::make_pair(&options.plotPath, &plotFile)}) {
        if (path->empty()) continue;
        file->reset(new OutputFile(*path));
        if (!(*file)->open()) {
            printf("couldn't write %s: %s\n", path->c_str(), (*file)->reason().c_str());
            return -1;
        }
        outputs.push_back(file->get());
    }
    // The results of write are not looked at; the command asks for success at finish and publish.
    if (csv) csv->write(evaluationCsvHeader());
    if (json) json->write(evaluationJsonHead());
    EvaluationSummaries summaries;
    EvaluationPlot plot;
    bool anyRows = false;
    const bool merged = mergeEvaluationParts(
        options.parts,
        [&](const EvaluationRow& row) {
            if (csv) csv->write(evaluationCsvLine(row));
            // The second argument is true for the first row only, so anyRows may be set only after
            // this call.
            if (json) json->write(evaluationJsonRow(row, !anyRows));
            if (plotFile) plot.add(row);
            if (report) reportRows.push_back(row);
            summaries.add(row);
            anyRows = true;
            return true;
        },
        problem);
    // Nothing has been published at this point, so a part that cannot be merged ends the command
    // before any output is put in place.
    if (!merged) {
        printf("%s\n", problem.c_str());
        return -1;
    }
    // summaries.finish() is called here and again for the printed table, so it has to stay
    // callable more than once.
    if (json)
        writeEvaluationJsonTail(summaries.finish(), anyRows, [&json](const std::string& text) { json->write(text); });
    if (plotFile) plotFile->write(plot.svg());
    if (report) {
        ReportContents contents;
        contents.command = commandLineText(argc, argv);
        contents.note =
            "Made by mergeEvaluations from the CSV files of evaluate's shards, which hold no images: this page has "
            "no thumbnails or match pictures. evaluate --report on the dataset draws them.";
        contents.csvFile = "evaluation.csv";
        // Has to be made before the next line moves the rows away.
        const std::string rowsText = evaluationCsv(reportRows);
        contents.rows = std::move(reportRows);
        if (!report->write(contents, rowsText)) return -1;
    }
    // All outputs are finished before the first is published. If the third cannot be finished, the
    // first two are not published either.
    for (OutputFile* file : outputs) {
        if (!file->finish()) {
            printf("couldn't write %s: %s\n", file->path().c_str(), file->reason().c_str());
            return -1;
        }
    }
    for (OutputFile* file : outputs) {
        if (!file->publish()) {
            printf("couldn't write %s: %s\n", file->path().c_str(), file->reason().c_str());
            return -1;
        }
    }
    // The report comes last, after the separate files are in place.
    if (report && !report->publish()) return -1;
    // Printed only after everything was published, so a table on stdout means that the outputs
    // were written.
    writeEvaluationTable(summaries.finish(), [](const std::string& text) { fputs(text.c_str(), stdout); });
    return 0;
}

}  // namespace features
