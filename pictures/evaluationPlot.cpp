// Four-panel SVG figure of an evaluation, drawn with the ROC plot's writer and palette style.
#include "pictures/evaluationPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/evaluate/errorRecall.h"
#include "pictures/svgWriter.h"

namespace features {

namespace {

constexpr double kPanelWidth = 380, kPanelHeight = 300;
constexpr double kLeft = 70, kTop = 50, kGap = 90, kRowGap = 110, kRight = 30;
constexpr double kFontSize = 13;
constexpr double kLegendRow = 22;
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

const char* colorOf(std::size_t k) { return kPalette[k % (sizeof kPalette / sizeof kPalette[0])]; }

struct Axis {
    double from = 0, to = 1;       // data range
    double start = 0, length = 0;  // pixels
    double at(double v) const { return start + (v - from) / (to - from) * length; }
};

struct Panel {
    Axis x, y;  // y.start is the bottom, y.length negative
};

std::string label(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A round step (1, 2 or 5 times a power of ten) that cuts `range` into at most about `count` parts.
double niceStep(double range, double count) {
    if (!(range > 0) || !std::isfinite(range)) return 1.0;
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    return 10.0 * magnitude;
}

struct Tick {
    double value;
    std::string label;
};

// Ticks every step from the axis' start to its end, labelled with whole numbers.
std::vector<Tick> steps(const Axis& axis, double step) {
    std::vector<Tick> ticks;
    const int count = static_cast<int>(std::floor((axis.to - axis.from) / step + 1e-9));
    for (int i = 0; i <= count; ++i) ticks.push_back({axis.from + step * i, label(axis.from + step * i, 0)});
    return ticks;
}

// Grid lines, ticks and labels at the x ticks (grid lines only when `xGrid`) and every y step;
// at most a dozen of each.
void drawPanel(SvgWriter& svg, const Panel& p, const std::string& title, const std::string& xTitle,
               const std::string& yTitle, const std::vector<Tick>& xTicks, bool xGrid, double yStep) {
    const double left = p.x.start, right = p.x.start + p.x.length;
    const double bottom = p.y.start, top = p.y.start + p.y.length;
    const SvgStroke grid{"#dddddd", 1.0, ""}, tick{"#333333", 1.0, ""};
    SvgTextStyle xTick{kFontSize - 1, "middle", "#333333", 0.0};
    SvgTextStyle yTick{kFontSize - 1, "end", "#333333", 0.0};
    for (const Tick& t : xTicks) {
        if (xGrid) svg.line(p.x.at(t.value), bottom, p.x.at(t.value), top, grid);
        svg.line(p.x.at(t.value), bottom, p.x.at(t.value), bottom + 6, tick);
        svg.text(p.x.at(t.value), bottom + 20, t.label, xTick);
    }
    const int ySteps = static_cast<int>(std::floor((p.y.to - p.y.from) / yStep + 1e-9));
    for (int i = 0; i <= ySteps; ++i) {
        const double v = p.y.from + yStep * i;
        svg.line(left, p.y.at(v), right, p.y.at(v), grid);
        svg.line(left - 6, p.y.at(v), left, p.y.at(v), tick);
        svg.text(left - 9, p.y.at(v) + 4, label(v, yStep < 1.0 ? 1 : 0), yTick);
    }
    svg.rect(left, top, p.x.length, -p.y.length, "none", &tick);
    SvgTextStyle heading{kFontSize + 1, "middle", "black", 0.0};
    svg.text((left + right) / 2, top - 15, title, heading);
    SvgTextStyle axisTitle{kFontSize, "middle", "black", 0.0};
    svg.text((left + right) / 2, bottom + 42, xTitle, axisTitle);
    axisTitle.rotation = -90;
    svg.text(left - 45, (top + bottom) / 2, yTitle, axisTitle);
}

// Square markers joined by a line; points that are not numbers are left out.
void drawSeries(SvgWriter& svg, const Panel& p, const std::vector<std::pair<double, double>>& points,
                const SvgStroke& stroke) {
    std::vector<std::pair<double, double>> pixels;
    for (const auto& point : points) {
        if (!std::isfinite(point.second)) continue;
        pixels.push_back({p.x.at(point.first), p.y.at(point.second)});
    }
    if (pixels.size() > 1) svg.polyline(pixels, stroke);
    for (const auto& q : pixels) svg.rect(q.first - 3, q.second - 3, 6, 6, stroke.color);
}

// The top of the score axis: 1, or a round number above the largest value (a matching score may
// exceed 1 when image k has fewer common features than image 1).
double upperBound(double largest) {
    if (largest <= 1.0) return 1.0;
    const double step = niceStep(largest, 5.0);
    const double top = std::ceil(largest / step) * step;
    return std::isfinite(top) ? top : largest;
}

// The corner-error AUCs as bars, a group per threshold (at category t of the x axis, from 0) and
// a bar per source in legend order, each labelled with its value as the tables print it (three
// decimals): across the bar when it is wide enough, else turned upright; inside the bar's top
// when the bar is tall enough to hold it, else just above.
void drawAucBars(SvgWriter& svg, const Panel& p, const std::vector<std::vector<double>>& areas) {
    constexpr double kBarFont = 10, kLabelWidth = 0.6 * kBarFont * 5, kMostBarWidth = 30;
    const std::size_t sources = areas.size();
    if (sources == 0) return;
    const double category = p.x.length / kHomographyThresholds;
    const double bar = std::min(kMostBarWidth, 0.8 * category / static_cast<double>(sources));
    const bool across = bar >= kLabelWidth;
    const double labelLength = across ? kBarFont : kLabelWidth;  // along the bar
    for (int t = 0; t < kHomographyThresholds; ++t) {
        const double groupLeft = p.x.start + category * (t + 0.5) - bar * static_cast<double>(sources) / 2;
        for (std::size_t k = 0; k < sources; ++k) {
            // Drawn within the axis: merged CSV files may carry errors no run writes (negative, -inf).
            const double value = areas[k][static_cast<std::size_t>(t)];
            const double shown = std::isfinite(value) ? std::min(1.0, std::max(0.0, value)) : 0.0;
            const double x = groupLeft + bar * static_cast<double>(k), base = p.y.at(0.0), top = p.y.at(shown);
            svg.rect(x, top, bar, base - top, colorOf(k));
            const bool inside = base - top >= labelLength + 8;
            SvgTextStyle style{kBarFont, "middle", inside ? "white" : "#333333", 0.0};
            const double middle = x + bar / 2;
            if (across) {
                svg.text(middle, inside ? top + kBarFont + 2 : top - 4, label(value, 3), style);
            } else {
                // Read from below; the baseline a little right of the middle centres the digits.
                style.anchor = inside ? "end" : "start";
                style.rotation = -90.0;
                svg.text(middle + kBarFont / 2 - 1, inside ? top + 4 : top - 4, label(value, 3), style);
            }
        }
    }
}

}  // namespace

std::string drawEvaluationPlot(const std::vector<EvaluationRow>& rows) {
    EvaluationPlot plot;
    for (const EvaluationRow& row : rows) plot.add(row);
    return plot.svg();
}

void EvaluationPlot::add(const EvaluationRow& row) {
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
    const double homographyError = row.value("homography_error");
    for (int t = 0; t < kPlotHomographyThresholds; ++t)
        if (homographyError <= t + 1.0) ++s.homographyWithin[t];
    s.cornerErrors.push_back(homographyError);
    ++s.pairs;
    firstView = anyView ? std::min(firstView, row.view()) : row.view();
    lastView = anyView ? std::max(lastView, row.view()) : row.view();
    anyView = true;
}

std::string EvaluationPlot::svg() const {
    int firstView = this->firstView, lastView = this->lastView;
    if (lastView == firstView) ++lastView;  // one view still gets an axis of some width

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
        for (const auto& [view, sum] : s.repeatability) repPoints.back().push_back({view, sum.first / sum.second});
        for (const auto& [view, sum] : s.matchingScore) msPoints.back().push_back({view, sum.first / sum.second});
        for (int t = 0; t < kMmaThresholds; ++t) mmaPoints.back().push_back({t + 1.0, s.mma[t] / s.pairs});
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
    Panel left, right, third, fourth;
    left.x = Axis{static_cast<double>(firstView), static_cast<double>(lastView), kLeft, kPanelWidth};
    left.y = Axis{0.0, top, kTop + kPanelHeight, -kPanelHeight};
    right.x = Axis{1.0, static_cast<double>(kMmaThresholds), column2, kPanelWidth};
    right.y = left.y;
    third.x = Axis{1.0, static_cast<double>(kPlotHomographyThresholds), kLeft, kPanelWidth};
    third.y = Axis{0.0, 1.0, row2 + kPanelHeight, -kPanelHeight};
    fourth.x = Axis{0.0, static_cast<double>(kHomographyThresholds), column2, kPanelWidth};
    fourth.y = third.y;

    const double legendTop = row2 + kPanelHeight + 80;
    std::size_t longest = 0;
    for (const SourceCurves& s : sources) longest = std::max(longest, s.name.size());
    const double width = std::max(kLeft + 2 * kPanelWidth + kGap + kRight, kLeft + 34 + 0.6 * kFontSize * longest + 10);
    const double height = legendTop + kLegendRow * static_cast<double>(sources.size() + 1) + 10;

    SvgWriter svg(width, height);
    svg.rect(0, 0, width, height, "white");
    const double yStep = top <= 1.0 ? 0.1 : niceStep(top, 5.0);
    const double viewStep = std::max(1.0, niceStep(left.x.to - left.x.from, 10.0));
    drawPanel(svg, left, "Repeatability and matching score", "view", "score", steps(left.x, viewStep), true, yStep);
    drawPanel(svg, right, "Mean matching accuracy", "threshold (pixels)", "MMA", steps(right.x, 1.0), true, yStep);
    drawPanel(svg, third, "Homography accuracy", "corner error threshold (pixels)", "accuracy", steps(third.x, 1.0),
              true, 0.1);
    std::vector<Tick> aucTicks;
    for (int t = 0; t < kHomographyThresholds; ++t)
        aucTicks.push_back({t + 0.5, std::to_string(kHomographyThresholdPixels[t])});
    drawPanel(svg, fourth, "Homography AUC", "corner error threshold (pixels)", "area under the recall curve", aucTicks,
              false, 0.1);
    drawAucBars(svg, fourth, areas);

    SvgTextStyle legendStyle{kFontSize, "start", "black", 0.0};
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const SvgStroke solid{colorOf(k), 2.0, ""};
        const SvgStroke dashed{colorOf(k), 2.0, "6,4"};
        drawSeries(svg, left, repPoints[k], solid);
        drawSeries(svg, left, msPoints[k], dashed);
        drawSeries(svg, right, mmaPoints[k], solid);
        drawSeries(svg, third, homographyPoints[k], solid);
        const double y = legendTop + kLegendRow * static_cast<double>(k);
        svg.line(kLeft, y - 4, kLeft + 24, y - 4, solid);
        svg.text(kLeft + 34, y, sources[k].name, legendStyle);
    }
    // Which line is which in the left panel.
    const double y = legendTop + kLegendRow * static_cast<double>(sources.size());
    const SvgStroke key{"#333333", 2.0, ""}, keyDashed{"#333333", 2.0, "6,4"};
    svg.line(kLeft, y - 4, kLeft + 24, y - 4, key);
    svg.text(kLeft + 34, y, "repeatability", legendStyle);
    svg.line(kLeft + 160, y - 4, kLeft + 184, y - 4, keyDashed);
    svg.text(kLeft + 194, y, "matching score", legendStyle);
    return svg.finish();
}

}  // namespace features
