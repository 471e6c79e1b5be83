// Two-panel SVG figure of a pair list's poses, drawn with the evaluation figure's parts.
#include "pictures/posePlot.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/evaluate/errorRecall.h"
#include "pictures/plotParts.h"
#include "pictures/svgWriter.h"

namespace features {

namespace {

// Gathers pose errors per source and turns them into one SVG string with two panels side by side,
// a cumulative step curve and a group of area bars. Rows arrive through add, which keeps only the
// source name and the error; svg computes the rest afresh from those lists and leaves them
// unchanged. Both panels share one vertical axis, and a source's position in the list fixes its
// colour, its bars and its legend row.
constexpr double kPanelWidth = 380, kPanelHeight = 300;
constexpr double kLeft = 70, kTop = 50, kGap = 90, kRight = 30;

// The share of pairs whose error is at most t, as a step curve from t = 0 to kPosePlotDegrees:
// level with the count so far, rising at each error. Errors that are not numbers, or above the
// axis, never reach it; those at most 0 count from its start.
std::vector<std::pair<double, double>> cumulativeSteps(std::vector<double> errors) {
    // NaN compares false with everything, so a plain less-than would break the ordering std::sort
    // requires; here NaNs go last, behind infinity, and the loops below stop before them.
    std::sort(errors.begin(), errors.end(), [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    // Infinite and NaN errors count in the divisor too, so failed pairs keep the curve below 1.
    const double pairs = static_cast<double>(errors.size());
    std::size_t within = 0;
    while (within < errors.size() && errors[within] <= 0.0) ++within;
    std::vector<std::pair<double, double>> points = {{0.0, static_cast<double>(within) / pairs}};
    // Each distinct error adds two points, at the old share and at the new, which draws the riser.
    // Errors 1, 1, 3 and infinity give (0, 0), (1, 0), (1, 0.5), (3, 0.5), (3, 0.75) and lastly
    // (20, 0.75).
    while (within < errors.size() && errors[within] <= kPosePlotDegrees) {
        const double error = errors[within];
        points.push_back({error, static_cast<double>(within) / pairs});
        while (within < errors.size() && errors[within] == error) ++within;
        points.push_back({error, static_cast<double>(within) / pairs});
    }
    if (points.back().first < kPosePlotDegrees) points.push_back({kPosePlotDegrees, static_cast<double>(within) / pairs});
    return points;
}

}  // namespace

void PosePlot::add(const EvaluationRow& row) {
    // Only the last source is compared, so a source's rows must come one after another; a name
    // that returns later starts a second entry.
    if (sources_.empty() || sources_.back().name != row.features()) sources_.push_back({row.features(), {}});
    sources_.back().errors.push_back(row.value("pose_error"));
}

std::string PosePlot::svg() const {
    const double column2 = kLeft + kPanelWidth + kGap;
    PlotPanel curve, bars;
    curve.x = PlotAxis{0.0, kPosePlotDegrees, kLeft, kPanelWidth};
    // Pixels grow downwards, hence the negative length: share 0 lies at 350 and share 1 at 350 -
    // 300 = 50.
    curve.y = PlotAxis{0.0, 1.0, kTop + kPanelHeight, -kPanelHeight};
    bars.x = PlotAxis{0.0, static_cast<double>(kPoseAucs), column2, kPanelWidth};
    bars.y = curve.y;

    const double legendTop = kTop + kPanelHeight + 80;
    std::size_t longest = 0;
    for (const SourceErrors& s : sources_) longest = std::max(longest, s.name.size());
    const double width = std::max(kLeft + 2 * kPanelWidth + kGap + kRight, legendWidth(kLeft, longest));
    const double height = legendTop + kPlotLegendRow * static_cast<double>(sources_.size()) + 10;

    SvgWriter svg(width, height);
    svg.rect(0, 0, width, height, "white");
    drawPanel(svg, curve, "Cumulative pose error", "pose error (degrees)", "share of pairs", plotSteps(curve.x, 2.0),
              true, 0.1);
    std::vector<PlotTick> aucTicks;
    for (int t = 0; t < kPoseAucs; ++t) aucTicks.push_back({t + 0.5, std::to_string(kPoseAucDegrees[t])});
    drawPanel(svg, bars, "Pose AUC", "pose error threshold (degrees)", "area under the recall curve", aucTicks, false,
              0.1);
    std::vector<std::vector<double>> areas;
    for (const SourceErrors& s : sources_) {
        areas.emplace_back();
        for (int t = 0; t < kPoseAucs; ++t) areas.back().push_back(errorRecallArea(s.errors, kPoseAucDegrees[t]));
    }
    drawAreaBars(svg, bars, areas);
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        const SvgStroke solid{plotColor(k), 2.0, ""};
        std::vector<std::pair<double, double>> pixels;
        for (const auto& point : cumulativeSteps(sources_[k].errors))
            pixels.push_back({curve.x.at(point.first), curve.y.at(point.second)});
        svg.polyline(pixels, solid);
        drawLegendEntry(svg, kLeft, legendTop + kPlotLegendRow * static_cast<double>(k), solid, sources_[k].name);
    }
    return svg.finish();
}

}  // namespace features
