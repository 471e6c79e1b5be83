// The figure's corner-error AUC bars carry the summaries' areas, whatever the number of sources;
// a pair list's figure carries the pose AUCs and the exact cumulative share of its pose errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/evaluate/evaluationReport.h"
#include "pictures/evaluationPlot.h"
#include "pictures/plotParts.h"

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

// Rows of a pair list: source s gets errors[k] * (s + 1) for k >= s, one pair each.
std::vector<EvaluationRow> poseRows(const std::vector<double>& errors, std::size_t sourceCount) {
    const MoreColumns more = std::make_shared<const std::vector<std::string>>(poseColumnNames());
    std::vector<EvaluationRow> rows;
    for (std::size_t s = 0; s < sourceCount; ++s) {
        for (std::size_t k = s; k < errors.size(); ++k) {
            PairMeasures m;
            m.pose.poseError = m.pose.rotationError = errors[k] * static_cast<double>(s + 1);
            rows.push_back(makeEvaluationRow("source" + std::to_string(s), "a.png b" + std::to_string(k) + ".png",
                                             static_cast<long>(k), static_cast<int>(k + 1), m, more));
        }
    }
    return rows;
}

// The numbers of the attribute `name` of the first element from `at` on.
std::vector<double> attributeNumbers(const std::string& svg, std::size_t at, const std::string& name) {
    const std::size_t open = svg.find(name + "=\"", at) + name.size() + 2;
    std::string text = svg.substr(open, svg.find('"', open) - open);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream numbers(text);
    std::vector<double> values;
    for (double v; numbers >> v;) values.push_back(v);
    return values;
}

const std::vector<double> kPoseErrors = {0.0,  0.4,  3.0,  3.0, 4.99, 7.5, 10.0, 19.99, 20.0, 25.0,
                                         -1.0, 90.0, std::numeric_limits<double>::infinity(), NAN};

TEST(PosePlot, AucBarsShowTheSummariesPoseAreasForOneToThreeSources) {
    for (std::size_t sourceCount = 1; sourceCount <= 3; ++sourceCount) {
        SCOPED_TRACE(sourceCount);
        const std::vector<EvaluationRow> rows = poseRows(kPoseErrors, sourceCount);
        std::vector<std::string> expected;
        const std::vector<EvaluationSummary> summaries = summariseEvaluation(rows);
        ASSERT_EQ(summaries.size(), sourceCount);
        for (int t = 0; t < kPoseAucs; ++t) {
            for (const EvaluationSummary& summary : summaries) {
                char text[32];
                snprintf(text, sizeof text, "%.3f", summary.poseAuc(t));
                expected.push_back(text);
            }
        }
        const std::string svg = drawEvaluationPlot(rows);
        EXPECT_NE(svg.find(">Cumulative pose error<"), std::string::npos);
        EXPECT_EQ(barLabels(svg), expected);
        EXPECT_EQ(svg.find(">Homography AUC<"), std::string::npos);
    }
}

// Read back through the panel's frame, each source's curve is at every t the share of its pairs
// whose pose error is at most t: it steps at the errors themselves, not at bins.
TEST(PosePlot, CurveIsTheShareOfPairsWithinEveryT) {
    const std::size_t sourceCount = 3;
    const std::vector<EvaluationRow> rows = poseRows(kPoseErrors, sourceCount);
    const std::string svg = drawEvaluationPlot(rows);
    // The first panel's frame: the first rectangle drawn without a fill.
    const std::size_t rect = svg.rfind("<rect", svg.find("fill=\"none\""));
    const double left = attributeNumbers(svg, rect, "x")[0], top = attributeNumbers(svg, rect, "y")[0];
    const double width = attributeNumbers(svg, rect, "width")[0], height = attributeNumbers(svg, rect, "height")[0];
    std::size_t at = 0;
    for (std::size_t s = 0; s < sourceCount; ++s) {
        SCOPED_TRACE(s);
        at = svg.find("<polyline", at + 1);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(svg.find("stroke=\"" + std::string(plotColor(s)) + "\"", at), std::string::npos);
        const std::vector<double> xy = attributeNumbers(svg, at, "points");
        std::vector<std::pair<double, double>> curve;  // degrees, share
        for (std::size_t k = 0; k + 1 < xy.size(); k += 2)
            curve.push_back({(xy[k] - left) / width * 20.0, (top + height - xy[k + 1]) / height});
        ASSERT_GE(curve.size(), 2u);
        EXPECT_NEAR(curve.front().first, 0.0, 1e-9);
        EXPECT_NEAR(curve.back().first, 20.0, 1e-9);
        std::vector<double> errors;
        for (std::size_t k = s; k < kPoseErrors.size(); ++k) errors.push_back(kPoseErrors[k] * (s + 1.0));
        for (std::size_t k = 0; k + 1 < curve.size(); ++k) {
            EXPECT_LE(curve[k].first, curve[k + 1].first);
            if (curve[k].first == curve[k + 1].first) {
                // A rise, at an error (the coordinates have two decimals).
                EXPECT_LT(curve[k].second, curve[k + 1].second);
                const bool atAnError = std::any_of(errors.begin(), errors.end(), [&](double e) {
                    return std::abs(e - curve[k].first) < 0.01 * 20.0 / width;
                });
                EXPECT_TRUE(atAnError) << curve[k].first;
                continue;
            }
            // Level between two rises: the share within any t strictly between them.
            EXPECT_EQ(curve[k].second, curve[k + 1].second);
            const double t = (curve[k].first + curve[k + 1].first) / 2;
            const double within =
                static_cast<double>(std::count_if(errors.begin(), errors.end(), [t](double e) { return e <= t; }));
            EXPECT_NEAR(curve[k].second, within / static_cast<double>(errors.size()), 0.01 / height) << t;
        }
    }
}

}  // namespace
