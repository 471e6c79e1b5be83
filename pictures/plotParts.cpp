// Axes, panels, series and bars of the evaluation figures.
#include "pictures/plotParts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace features {

namespace {

// These helpers turn values into SVG shapes through a panel's two axes, which map a value to a
// pixel. A caller picks steps with niceStep, draws the panel, and then puts series or bars over
// its grid. Colours depend only on a source's index, so its lines, bars and legend entry match as
// long as the caller keeps one order of sources.
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

}  // namespace

// Colours repeat after the eighth source: k = 8 gets the first one again.
const char* plotColor(std::size_t k) { return kPalette[k % (sizeof kPalette / sizeof kPalette[0])]; }

std::string plotLabel(double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Rounds range / count up to 1, 2, 5 or 10 times a power of ten, so about count steps at most fit.
// For 25 and 10 the raw step is 2.5, the magnitude 1, and the result 5.
double niceStep(double range, double count) {
    // Written as a negation so that NaN is caught along with zero and negative ranges, whose
    // logarithm would be useless.
    if (!(range > 0) || !std::isfinite(range)) return 1.0;
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) return m * magnitude;
    // Reached when no multiple is as large as raw, as when rounding in the logarithm or the power
    // leaves the magnitude slightly small.
    return 10.0 * magnitude;
}

std::vector<PlotTick> plotSteps(const PlotAxis& axis, double step) {
    std::vector<PlotTick> ticks;
    // The small addition keeps the last tick when division falls just short: 0.3 / 0.1 gives
    // slightly less than 3. Both ends count, so 1 to 10 in steps of 1 makes ten ticks.
    const int count = static_cast<int>(std::floor((axis.to - axis.from) / step + 1e-9));
    for (int i = 0; i <= count; ++i) ticks.push_back({axis.from + step * i, plotLabel(axis.from + step * i, 0)});
    return ticks;
}

void drawPanel(SvgWriter& svg, const PlotPanel& p, const std::string& title, const std::string& xTitle,
               const std::string& yTitle, const std::vector<PlotTick>& xTicks, bool xGrid, double yStep) {
    const double left = p.x.start, right = p.x.start + p.x.length;
    // The vertical length is negative, so top is the smaller pixel value; the frame below negates
    // it again to get a height.
    const double bottom = p.y.start, top = p.y.start + p.y.length;
    const SvgStroke grid{"#dddddd", 1.0, ""}, tick{"#333333", 1.0, ""};
    SvgTextStyle xTick{kPlotFontSize - 1, "middle", "#333333", 0.0};
    SvgTextStyle yTick{kPlotFontSize - 1, "end", "#333333", 0.0};
    for (const PlotTick& t : xTicks) {
        if (xGrid) svg.line(p.x.at(t.value), bottom, p.x.at(t.value), top, grid);
        svg.line(p.x.at(t.value), bottom, p.x.at(t.value), bottom + 6, tick);
        svg.text(p.x.at(t.value), bottom + 20, t.label, xTick);
    }
    const int ySteps = static_cast<int>(std::floor((p.y.to - p.y.from) / yStep + 1e-9));
    for (int i = 0; i <= ySteps; ++i) {
        const double v = p.y.from + yStep * i;
        svg.line(left, p.y.at(v), right, p.y.at(v), grid);
        svg.line(left - 6, p.y.at(v), left, p.y.at(v), tick);
        // One decimal suits steps such as 0.1, 0.2 and 0.5; a finer step would show rounded
        // labels.
        svg.text(left - 9, p.y.at(v) + 4, plotLabel(v, yStep < 1.0 ? 1 : 0), yTick);
    }
    svg.rect(left, top, p.x.length, -p.y.length, "none", &tick);
    SvgTextStyle heading{kPlotFontSize + 1, "middle", "black", 0.0};
    svg.text((left + right) / 2, top - 15, title, heading);
    SvgTextStyle axisTitle{kPlotFontSize, "middle", "black", 0.0};
    svg.text((left + right) / 2, bottom + 42, xTitle, axisTitle);
    axisTitle.rotation = -90;
    svg.text(left - 45, (top + bottom) / 2, yTitle, axisTitle);
}

void drawSeries(SvgWriter& svg, const PlotPanel& p, const std::vector<std::pair<double, double>>& points,
                const SvgStroke& stroke) {
    std::vector<std::pair<double, double>> pixels;
    for (const auto& point : points) {
        // A value that is not finite is dropped, and the line joins its neighbours directly. A
        // single remaining point gets just its square marker.
        if (!std::isfinite(point.second)) continue;
        pixels.push_back({p.x.at(point.first), p.y.at(point.second)});
    }
    if (pixels.size() > 1) svg.polyline(pixels, stroke);
    for (const auto& q : pixels) svg.rect(q.first - 3, q.second - 3, 6, 6, stroke.color);
}

// Expects each source to have as many areas as the first. With four categories in 380 pixels, two
// sources get 30-pixel bars and level labels, while three get about 25 pixels and upright labels.
void drawAreaBars(SvgWriter& svg, const PlotPanel& p, const std::vector<std::vector<double>>& areas) {
    constexpr double kBarFont = 10, kLabelWidth = 0.6 * kBarFont * 5, kMostBarWidth = 30;
    const std::size_t sources = areas.size();
    if (sources == 0) return;
    const std::size_t categories = areas.front().size();
    const double category = p.x.length / static_cast<double>(categories);
    const double bar = std::min(kMostBarWidth, 0.8 * category / static_cast<double>(sources));
    const bool across = bar >= kLabelWidth;
    const double labelLength = across ? kBarFont : kLabelWidth;  // along the bar
    for (std::size_t t = 0; t < categories; ++t) {
        const double groupLeft =
            p.x.start + category * (static_cast<double>(t) + 0.5) - bar * static_cast<double>(sources) / 2;
        for (std::size_t k = 0; k < sources; ++k) {
            const double value = areas[k][t];
            // Only the bar is clamped to the axis; its label still prints the value as given. A
            // value that is not finite gets a bar of no height.
            const double shown = std::isfinite(value) ? std::min(1.0, std::max(0.0, value)) : 0.0;
            const double x = groupLeft + bar * static_cast<double>(k), base = p.y.at(0.0), top = p.y.at(shown);
            svg.rect(x, top, bar, base - top, plotColor(k));
            // The label goes inside in white only if the bar is 8 pixels longer than it, otherwise
            // above the bar in dark grey.
            const bool inside = base - top >= labelLength + 8;
            SvgTextStyle style{kBarFont, "middle", inside ? "white" : "#333333", 0.0};
            const double middle = x + bar / 2;
            if (across) {
                svg.text(middle, inside ? top + kBarFont + 2 : top - 4, plotLabel(value, 3), style);
            } else {
                // Read from below; the baseline a little right of the middle centres the digits.
                style.anchor = inside ? "end" : "start";
                style.rotation = -90.0;
                svg.text(middle + kBarFont / 2 - 1, inside ? top + 4 : top - 4, plotLabel(value, 3), style);
            }
        }
    }
}

void drawLegendEntry(SvgWriter& svg, double left, double y, const SvgStroke& stroke, const std::string& name) {
    svg.line(left, y - 4, left + 24, y - 4, stroke);
    svg.text(left + 34, y, name, SvgTextStyle{kPlotFontSize, "start", "black", 0.0});
}

// Uses the same 34-pixel text offset as drawLegendEntry and estimates a character at 0.6 of the
// font size, so the two must change together.
double legendWidth(double left, std::size_t longestName) {
    return left + 34 + 0.6 * kPlotFontSize * static_cast<double>(longestName) + 10;
}

}  // namespace features
