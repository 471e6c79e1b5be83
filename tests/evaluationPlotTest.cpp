// The figure's corner-error AUC bars carry the summaries' areas, whatever the number of sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"

using namespace features;

namespace {

// The texts of the bars' labels (the figure's only 10-pixel texts), in document order.
std::vector<std::string> barLabels(const std::string& svg) {
    std::vector<std::string> labels;
    const std::string mark = "font-size=\"10.00\"";
    for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        const std::size_t open = svg.find('>', at) + 1;
        labels.push_back(svg.substr(open, svg.find('<', open) - open));
    }
    return labels;
}

TEST(EvaluationPlot, AucBarsShowTheSummariesAreasForOneToFourSources) {
    // Failures (inf, nan), exact hits, errors on and beside the thresholds, and one far off.
    const std::vector<double> errors = {0.0, 0.4, 1.0, 2.5, 3.0, 4.2, 5.0, 9.9, 10.0, 37.0, INFINITY, NAN};
    for (std::size_t sourceCount = 1; sourceCount <= 4; ++sourceCount) {
        SCOPED_TRACE(sourceCount);
        std::vector<EvaluationRow> rows;
        for (std::size_t s = 0; s < sourceCount; ++s) {
            // Each source a different share of the errors, over two sequences.
            for (std::size_t k = s; k < errors.size(); ++k) {
                PairMeasures measures;
                measures.homographyError = errors[k] * static_cast<double>(s + 1);
                const long sequence = static_cast<long>(k % 2);
                rows.push_back(makeEvaluationRow("source" + std::to_string(s), "seq" + std::to_string(sequence),
                                                 sequence, static_cast<int>(2 + k / 2), measures));
            }
        }
        std::string problem;
        ASSERT_TRUE(orderEvaluationRows(rows, problem)) << problem;
        std::vector<std::string> expected;
        const std::vector<EvaluationSummary> summaries = summariseEvaluation(rows);
        for (int t = 0; t < kHomographyThresholds; ++t) {
            for (const EvaluationSummary& summary : summaries) {
                if (summary.group != "all") continue;
                char text[32];
                snprintf(text, sizeof text, "%.3f", summary.homographyAuc(t));
                expected.push_back(text);
            }
        }
        ASSERT_EQ(expected.size(), sourceCount * kHomographyThresholds);
        EXPECT_EQ(barLabels(drawEvaluationPlot(rows)), expected);
    }
}

}  // namespace
