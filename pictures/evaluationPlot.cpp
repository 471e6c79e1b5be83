// Four-panel SVG figure of an evaluation, drawn with the ROC plot's writer and palette style.
#include "pictures/evaluationPlot.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/evaluate/errorRecall.h"
#include "pictures/plotParts.h"
#include "pictures/svgWriter.h"

namespace features {

namespace {

// Rows are folded one at a time into sums and counts per feature source; averages are formed when
// the SVG text is asked for. Rows that hold a pose go to a separate plot, which supplies the whole
// figure once it has any. Otherwise svg() turns the sums into point lists, fits the axes to them,
// lays out two rows of two panels and draws grids first, then bars, lines and the legend. It
// changes no member, so more rows may be added after a call.
constexpr double kPanelWidth = 380, kPanelHeight = 300;
constexpr double kLeft = 70, kTop = 50, kGap = 90, kRowGap = 110, kRight = 30;

// The top of the score axis: 1, or a round number above the largest value (a matching score may
// exceed 1 when image k has fewer common features than image 1).
double upperBound(double largest) {
    if (largest <= 1.0) return 1.0;
    // A largest value of 1.3 gives a step of 0.5 and a top of 1.5, so the axis ends on a grid
    // line.
    const double step = niceStep(largest, 5.0);
    const double top = std::ceil(largest / step) * step;
    // Rounding up a huge value can overflow to infinity, which no axis can be scaled to; the value
    // itself then serves as the top.
    return std::isfinite(top) ? top : largest;
}

}  // namespace

std::string drawEvaluationPlot(const std::vector<EvaluationRow>& rows) {
    EvaluationPlot plot;
    for (const EvaluationRow& row : rows) plot.add(row);
    return plot.svg();
}

void EvaluationPlot::add(const EvaluationRow& row) {
    if (row.holdsPose()) {
        poses.add(row);
        return;
    }
    // Only the last source is compared, so the rows of one source must follow each other. A name
    // that came back later would start a second entry with its own colour and legend line.
    if (sources.empty() || sources.back().name != row.features()) {
        sources.emplace_back();
        sources.back().name = row.features();
    }
    SourceCurves& s = sources.back();
    auto& rep = s.repeatability[row.view()];
    rep.first += row.value("repeatability");
    ++rep.second;
    auto& ms = s.matchingScore[row.view()];
    ms.first += row.value("matching_score");
    ++ms.second;
    for (int t = 0; t < kMmaThresholds; ++t) s.mma[t] += row.value(("mma" + std::to_string(t + 1)).c_str());
    // The counts are cumulative: an error of 2.4 pixels counts for the thresholds 3 to 10. A NaN
    // fails each comparison and counts for none, yet its pair still enters the divisor and so
    // lowers the accuracy.
    const double homographyError = row.value("homography_error");
    for (int t = 0; t < kPlotHomographyThresholds; ++t)
        if (homographyError <= t + 1.0) ++s.homographyWithin[t];
    s.cornerErrors.push_back(homographyError);
    ++s.pairs;
    // The flag is set after both lines because the initial 2 is no real view: with views 4 to 6,
    // taking the minimum at once would leave 2 as the first.
    firstView = anyView ? std::min(firstView, row.view()) : row.view();
    lastView = anyView ? std::max(lastView, row.view()) : row.view();
    anyView = true;
}

std::string EvaluationPlot::svg() const {
    if (!poses.empty()) return poses.svg();
    int firstView = this->firstView, lastView = this->lastView;
    if (lastView == firstView) ++lastView;  // one view still gets an axis of some width

    // Entry k of each list belongs to sources[k], which the drawing loop relies on. No divisor is
    // zero: add() creates a source or a view entry and counts the row in the same call.
    std::vector<std::vector<std::pair<double, double>>> repPoints, msPoints, mmaPoints, homographyPoints;
    double largest = 0.0;
    for (const SourceCurves& s : sources) {
        repPoints.emplace_back();
        msPoints.emplace_back();
        mmaPoints.emplace_back();
        homographyPoints.emplace_back();
        for (int t = 0; t < kPlotHomographyThresholds; ++t)
            homographyPoints.back().push_back(
                {t + 1.0, static_cast<double>(s.homographyWithin[t]) / static_cast<double>(s.pairs)});
        // The map runs in ascending view order, so the line goes from left to right whatever the
        // order of the rows.
        for (const auto& [view, sum] : s.repeatability) repPoints.back().push_back({view, sum.first / sum.second});
        for (const auto& [view, sum] : s.matchingScore) msPoints.back().push_back({view, sum.first / sum.second});
        for (int t = 0; t < kMmaThresholds; ++t) mmaPoints.back().push_back({t + 1.0, s.mma[t] / s.pairs});
        // Homography accuracy is left out because a fraction of the pairs cannot exceed 1. An
        // infinite mean must not set the scale.
        for (const auto* series : {&repPoints.back(), &msPoints.back(), &mmaPoints.back()})
            for (const auto& point : *series)
                if (std::isfinite(point.second)) largest = std::max(largest, point.second);
    }

    std::vector<std::vector<double>> areas;
    for (const SourceCurves& s : sources) {
        areas.emplace_back();
        for (int t = 0; t < kHomographyThresholds; ++t)
            areas.back().push_back(errorRecallArea(s.cornerErrors, kHomographyThresholdPixels[t]));
    }

    // Two rows of two panels: the feature measures above, the homography's below.
    const double top = upperBound(largest);
    const double column2 = kLeft + kPanelWidth + kGap, row2 = kTop + kPanelHeight + kRowGap;
    PlotPanel left, right, third, fourth;
    // Each axis holds its first and last value, its starting pixel and its length. Vertical
    // lengths are negative because SVG's y grows downwards and the axis starts at the panel's
    // bottom.
    left.x = PlotAxis{static_cast<double>(firstView), static_cast<double>(lastView), kLeft, kPanelWidth};
    left.y = PlotAxis{0.0, top, kTop + kPanelHeight, -kPanelHeight};
    right.x = PlotAxis{1.0, static_cast<double>(kMmaThresholds), column2, kPanelWidth};
    right.y = left.y;
    third.x = PlotAxis{1.0, static_cast<double>(kPlotHomographyThresholds), kLeft, kPanelWidth};
    third.y = PlotAxis{0.0, 1.0, row2 + kPanelHeight, -kPanelHeight};
    fourth.x = PlotAxis{0.0, static_cast<double>(kHomographyThresholds), column2, kPanelWidth};
    fourth.y = third.y;

    const double legendTop = row2 + kPanelHeight + 80;
    std::size_t longest = 0;
    for (const SourceCurves& s : sources) longest = std::max(longest, s.name.size());
    const double width = std::max(kLeft + 2 * kPanelWidth + kGap + kRight, legendWidth(kLeft, longest));
    // The extra row is for the key to solid and dashed lines.
    const double height = legendTop + kPlotLegendRow * static_cast<double>(sources.size() + 1) + 10;

    SvgWriter svg(width, height);
    svg.rect(0, 0, width, height, "white");
    const double yStep = top <= 1.0 ? 0.1 : niceStep(top, 5.0);
    // Views are whole numbers labelled without decimals, so a step below 1 would repeat labels. A
    // range of 25 views gives a step of 5.
    const double viewStep = std::max(1.0, niceStep(left.x.to - left.x.from, 10.0));
    drawPanel(svg, left, "Repeatability and matching score", "view", "score", plotSteps(left.x, viewStep), true, yStep);
    drawPanel(svg, right, "Mean matching accuracy", "threshold (pixels)", "MMA", plotSteps(right.x, 1.0), true, yStep);
    drawPanel(svg, third, "Homography accuracy", "corner error threshold (pixels)", "accuracy", plotSteps(third.x, 1.0),
              true, 0.1);
    // Group t of the bars spans t to t + 1 on this axis, so its label sits at the middle, t + 0.5.
    std::vector<PlotTick> aucTicks;
    for (int t = 0; t < kHomographyThresholds; ++t)
        aucTicks.push_back({t + 0.5, std::to_string(kHomographyThresholdPixels[t])});
    drawPanel(svg, fourth, "Homography AUC", "corner error threshold (pixels)", "area under the recall curve", aucTicks,
              false, 0.1);
    drawAreaBars(svg, fourth, areas);

    for (std::size_t k = 0; k < sources.size(); ++k) {
        const SvgStroke solid{plotColor(k), 2.0, ""};
        const SvgStroke dashed{plotColor(k), 2.0, "6,4"};
        drawSeries(svg, left, repPoints[k], solid);
        drawSeries(svg, left, msPoints[k], dashed);
        drawSeries(svg, right, mmaPoints[k], solid);
        drawSeries(svg, third, homographyPoints[k], solid);
        drawLegendEntry(svg, kLeft, legendTop + kPlotLegendRow * static_cast<double>(k), solid, sources[k].name);
    }
    // Which line is which in the left panel.
    const double y = legendTop + kPlotLegendRow * static_cast<double>(sources.size());
    drawLegendEntry(svg, kLeft, y, SvgStroke{"#333333", 2.0, ""}, "repeatability");
    drawLegendEntry(svg, kLeft + 160, y, SvgStroke{"#333333", 2.0, "6,4"}, "matching score");
    return svg.finish();
}

}  // namespace features
