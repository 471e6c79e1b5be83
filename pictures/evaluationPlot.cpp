// Three-panel SVG figure of an evaluation, drawn with the ROC plot's writer and palette style.
#include "pictures/evaluationPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "pictures/svgWriter.h"

namespace features {

namespace {

// Turns evaluation rows into one SVG document with three chart panels and a legend. Rows are first
// folded into sums per source, and per view where a curve runs over views. svg() then divides the
// sums into means, fits the score axis to the largest mean and draws panels before curves, because
// later SVG elements cover earlier ones. Rows of one source must arrive next to each other, since
// a new row is compared with the latest source only. Grid and curves go through the same Axis
// mapping, so they agree.
constexpr double kPanelWidth = 380, kPanelHeight = 300;
constexpr double kLeft = 70, kTop = 50, kGap = 90, kRight = 30;
constexpr double kFontSize = 13;
constexpr double kLegendRow = 22;
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

// Colours repeat from the ninth source on, as the palette has eight entries.
const char* colorOf(std::size_t k) { return kPalette[k % (sizeof kPalette / sizeof kPalette[0])]; }

struct Axis {
    double from = 0, to = 1;       // data range
    double start = 0, length = 0;  // pixels
    // Linear, so from and to must differ. The vertical axis has a negative length because SVG y
    // grows downwards: with start 350 and length -300, the value 0.5 of a 0 to 1 axis lands at 350
    // - 150 = 200.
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
    // Zero, negative, infinite and NaN ranges stop here, because the logarithm below needs a
    // positive finite number.
    if (!(range > 0) || !std::isfinite(range)) return 1.0;
    // A range of 3 in 5 parts gives raw 0.6 and magnitude 0.1; 0.1, 0.2 and 0.5 are too small, so
    // the step is 1.
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    // Reached only if rounding in log10 or pow leaves even ten times the magnitude below raw.
    return 10.0 * magnitude;
}

// Grid lines, ticks and labels every step along both axes; at most a dozen of each.
void drawPanel(SvgWriter& svg, const Panel& p, const std::string& title, const std::string& xTitle,
               const std::string& yTitle, double xStep, double yStep) {
    const double left = p.x.start, right = p.x.start + p.x.length;
    const double bottom = p.y.start, top = p.y.start + p.y.length;
    const SvgStroke grid{"#dddddd", 1.0, ""}, tick{"#333333", 1.0, ""};
    SvgTextStyle xTick{kFontSize - 1, "middle", "#333333", 0.0};
    SvgTextStyle yTick{kFontSize - 1, "end", "#333333", 0.0};
    // The small addition keeps the last grid line when the division falls just short of a whole
    // number, as 0.6 / 0.2 does in doubles.
    const int xSteps = static_cast<int>(std::floor((p.x.to - p.x.from) / xStep + 1e-9));
    for (int i = 0; i <= xSteps; ++i) {
        const double v = p.x.from + xStep * i;
        svg.line(p.x.at(v), bottom, p.x.at(v), top, grid);
        svg.line(p.x.at(v), bottom, p.x.at(v), bottom + 6, tick);
        // Labels on this axis have no decimals, so xStep has to be a whole number for them to be
        // exact.
        svg.text(p.x.at(v), bottom + 20, label(v, 0), xTick);
    }
    const int ySteps = static_cast<int>(std::floor((p.y.to - p.y.from) / yStep + 1e-9));
    for (int i = 0; i <= ySteps; ++i) {
        const double v = p.y.from + yStep * i;
        svg.line(left, p.y.at(v), right, p.y.at(v), grid);
        svg.line(left - 6, p.y.at(v), left, p.y.at(v), tick);
        svg.text(left - 9, p.y.at(v) + 4, label(v, yStep < 1.0 ? 1 : 0), yTick);
    }
    // Drawn after the grid so that the frame covers the ends of its lines; the height is the
    // negated negative length.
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
        // The neighbours of a dropped point are joined directly, so the line bridges the gap.
        if (!std::isfinite(point.second)) continue;
        pixels.push_back({p.x.at(point.first), p.y.at(point.second)});
    }
    // A single point has no line to draw and shows as a marker alone.
    if (pixels.size() > 1) svg.polyline(pixels, stroke);
    for (const auto& q : pixels) svg.rect(q.first - 3, q.second - 3, 6, 6, stroke.color);
}

// The top of the score axis: 1, or a round number above the largest value (a matching score may
// exceed 1 when image k has fewer common features than image 1).
double upperBound(double largest) {
    // A largest value of 1.3 gives a step of 0.5 and therefore a top of 1.5.
    if (largest <= 1.0) return 1.0;
    const double step = niceStep(largest, 5.0);
    const double top = std::ceil(largest / step) * step;
    // Rounding up can overflow for values near the largest double; the value itself then serves as
    // the top.
    return std::isfinite(top) ? top : largest;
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
    // A NaN value makes its whole sum NaN, and drawSeries later leaves that mean out.
    SourceCurves& s = sources.back();
    auto& rep = s.repeatability[row.view()];
    rep.first += row.value("repeatability");
    ++rep.second;
    auto& ms = s.matchingScore[row.view()];
    ms.first += row.value("matching_score");
    ++ms.second;
    for (int t = 0; t < kMmaThresholds; ++t) s.mma[t] += row.value(("mma" + std::to_string(t + 1)).c_str());
    // An error of 2.5 counts for the thresholds 3 to 10. A NaN error fails each comparison, so the
    // pair counts as a miss but still enters the divisor.
    const double homographyError = row.value("homography_error");
    for (int t = 0; t < kPlotHomographyThresholds; ++t)
        if (homographyError <= t + 1.0) ++s.homographyWithin[t];
    ++s.pairs;
    // The first row replaces the initial view numbers instead of being compared with them.
    firstView = anyView ? std::min(firstView, row.view()) : row.view();
    lastView = anyView ? std::max(lastView, row.view()) : row.view();
    anyView = true;
}

std::string EvaluationPlot::svg() const {
    // Local copies, so that widening the axis leaves the plot unchanged and more rows can follow.
    int firstView = this->firstView, lastView = this->lastView;
    if (lastView == firstView) ++lastView;  // one view still gets an axis of some width

    // One entry per source in each list, at the same position as in sources.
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
        // The map yields views in ascending order, so the polyline runs from left to right.
        for (const auto& [view, sum] : s.repeatability) repPoints.back().push_back({view, sum.first / sum.second});
        for (const auto& [view, sum] : s.matchingScore) msPoints.back().push_back({view, sum.first / sum.second});
        for (int t = 0; t < kMmaThresholds; ++t) mmaPoints.back().push_back({t + 1.0, s.mma[t] / s.pairs});
        // Homography accuracy is left out because it is a fraction of the pairs, at most 1, and
        // has its own fixed axis.
        for (const auto* series : {&repPoints.back(), &msPoints.back(), &mmaPoints.back()})
            for (const auto& point : *series)
                if (std::isfinite(point.second)) largest = std::max(largest, point.second);
    }

    const double top = upperBound(largest);
    Panel left, right, third;
    left.x = Axis{static_cast<double>(firstView), static_cast<double>(lastView), kLeft, kPanelWidth};
    left.y = Axis{0.0, top, kTop + kPanelHeight, -kPanelHeight};
    right.x = Axis{1.0, static_cast<double>(kMmaThresholds), kLeft + kPanelWidth + kGap, kPanelWidth};
    right.y = left.y;
    third.x = Axis{1.0, static_cast<double>(kPlotHomographyThresholds), kLeft + 2 * (kPanelWidth + kGap), kPanelWidth};
    third.y = Axis{0.0, 1.0, kTop + kPanelHeight, -kPanelHeight};

    const double legendTop = kTop + kPanelHeight + 80;
    std::size_t longest = 0;
    for (const SourceCurves& s : sources) longest = std::max(longest, s.name.size());
    // Text width is estimated as 0.6 of the font size per byte, 7.8 pixels. The panels need 1420
    // pixels, so only names longer than 167 bytes widen the picture.
    const double width = std::max(kLeft + 3 * kPanelWidth + 2 * kGap + kRight, kLeft + 34 + 0.6 * kFontSize * longest + 10);
    // The extra row holds the key for solid and dashed lines.
    const double height = legendTop + kLegendRow * static_cast<double>(sources.size() + 1) + 10;

    SvgWriter svg(width, height);
    svg.rect(0, 0, width, height, "white");
    const double yStep = top <= 1.0 ? 0.1 : niceStep(top, 5.0);
    // Views are whole numbers: a range of 4 would give a step of 0.5, which is raised to 1.
    const double viewStep = std::max(1.0, niceStep(left.x.to - left.x.from, 10.0));
    drawPanel(svg, left, "Repeatability and matching score", "view", "score", viewStep, yStep);
    drawPanel(svg, right, "Mean matching accuracy", "threshold (pixels)", "MMA", 1.0, yStep);
    drawPanel(svg, third, "Homography accuracy", "corner error threshold (pixels)", "accuracy", 1.0, 0.1);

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
