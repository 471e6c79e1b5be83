// Evaluation CSV files as mergeEvaluations reads them: refused with a reason, or rows that round-trip;
// the streaming merge of the file accepts only what the whole-text reader accepts, and gives the
// rows the whole-text reader orders.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/evaluate/evaluationCsvReader.h"
#include "engine/evaluate/evaluationMerge.h"
#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"

using namespace features;

namespace {

// One file for every input, rewritten each time.
const std::string& partPath() {
    static const std::string path = [] {
        char name[] = "/tmp/evaluationCsvFuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) abort();
        close(fd);
        std::atexit([] { unlink(partPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* file = std::fopen(partPath().c_str(), "wb");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        abort();
    std::string streamed, mergeProblem;
    MoreColumns more;
    const bool merged = mergeEvaluationParts(
        {partPath()},
        [&](const EvaluationRow& row) {
            streamed += evaluationCsvLine(row);
            return true;
        },
        mergeProblem, &more);
    streamed = evaluationCsvHeader(more) + streamed;
    if (!merged && mergeProblem.empty()) abort();

    std::vector<EvaluationRow> rows;
    std::string problem;
    if (!parseEvaluationCsv(text, rows, problem)) {
        if (problem.empty() || merged) abort();
        return 0;
    }
    const std::string written = evaluationCsv(rows);
    std::vector<EvaluationRow> again;
    if (!parseEvaluationCsv(written, again, problem) || evaluationCsv(again) != written) abort();
    if (!orderEvaluationRows(rows, problem)) {
        if (problem.empty() || merged) abort();
        return 0;
    }
    if (merged && streamed != evaluationCsv(rows, more)) abort();
    evaluationTable(rows);
    evaluationJson(rows);
    drawEvaluationPlot(rows);
    return 0;
}
