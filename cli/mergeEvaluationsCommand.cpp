// mergeEvaluations: the CSV files of sharded evaluate runs joined into the single run's outputs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commandInputs.h"
#include "cli/commands.h"
#include "cli/evaluationOptions.h"
#include "cli/reportOutput.h"
#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"
#include "support/fileIdentity.h"
#include "support/terminalText.h"

namespace features {

namespace {

bool readWholeFile(const std::string& path, std::string& text) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return !in.bad();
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
    for (const std::string* out : {&options.csvPath, &options.jsonPath, &options.plotPath}) {
        if (!out->empty() && !isRegularOrAbsent(*out)) {
            printf("won't write %s: it is not a regular file\n", out->c_str());
            return -1;
        }
    }
    std::vector<EvaluationRow> rows;
    for (const std::string& part : options.parts) {
        for (const std::string* out : {&options.csvPath, &options.jsonPath, &options.plotPath}) {
            if (!out->empty() && sameFile(*out, part)) {
                printf("won't overwrite %s: it is one of the parts\n", part.c_str());
                return -1;
            }
        }
        std::string text;
        if (!readWholeFile(part, text)) {
            printf("couldn't read evaluation file %s\n", part.c_str());
            return -1;
        }
        if (!parseEvaluationCsv(text, rows, problem)) {
            printf("couldn't read evaluation file %s: %s\n", part.c_str(), problem.c_str());
            return -1;
        }
    }
    if (!orderEvaluationRows(rows, problem)) {
        printf("couldn't merge: %s\n", printableText(problem).c_str());
        return -1;
    }
    std::unique_ptr<ReportOutput> report;
    if (!options.reportPath.empty()) {
        std::vector<std::string> inputs = options.parts;
        inputs.insert(inputs.end(), {options.csvPath, options.jsonPath, options.plotPath});
        report.reset(new ReportOutput(options.reportPath));
        ReportContents contents;
        contents.command = commandLineText(argc, argv);
        contents.note =
            "Made by mergeEvaluations from the CSV files of evaluate's shards, which hold no images: this page has "
            "no thumbnails or match pictures. evaluate --report on the dataset draws them.";
        contents.rows = rows;
        contents.csvFile = "evaluation.csv";
        if (!report->open(inputs) || !report->write(contents, evaluationCsv(rows))) return -1;
    }
    if (!writeOutputFiles({{options.csvPath, evaluationCsv(rows)},
                           {options.jsonPath, options.jsonPath.empty() ? "" : evaluationJson(rows)},
                           {options.plotPath, options.plotPath.empty() ? "" : drawEvaluationPlot(rows)}}))
        return -1;
    if (report && !report->publish()) return -1;
    fputs(evaluationTable(rows).c_str(), stdout);
    return 0;
}

}  // namespace features
