// Evaluation CSV files as mergeEvaluations reads them: refused with a reason, or rows that round-trip.
#include <cstdlib>
#include <string>

#include "engine/evaluate/evaluationCsvReader.h"
#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<EvaluationRow> rows;
    std::string problem;
    if (!parseEvaluationCsv(text, rows, problem)) {
        if (problem.empty()) abort();
        return 0;
    }
    const std::string written = evaluationCsv(rows);
    std::vector<EvaluationRow> again;
    if (!parseEvaluationCsv(written, again, problem) || evaluationCsv(again) != written) abort();
    if (!orderEvaluationRows(rows, problem)) {
        if (problem.empty()) abort();
        return 0;
    }
    evaluationTable(rows);
    evaluationJson(rows);
    drawEvaluationPlot(rows);
    return 0;
}
