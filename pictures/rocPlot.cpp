// The ROC plot: axes, grid, diagonal, curves and legend as SVG.
#include "pictures/rocPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pictures/svgWriter.h"

namespace features {

namespace {

// Draws ROC curves as one SVG document with fixed margins around a square plot. Two small
// functions map rates to picture coordinates, and axes, diagonal and curves all go through them,
// so they stay aligned. The legend texts are built before the writer exists because the longest
// one decides the picture's width. Later elements cover earlier ones, so the background comes
// first, then the axes, then the curves.
constexpr double kLeft = 70, kTop = 40, kSide = 400, kRight = 30;
constexpr double kLegendRow = 22;
constexpr double kFontSize = 13;
// Well apart for the eye, in this order.
const char* const kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"};

double toX(double falseRate) { return kLeft + falseRate * kSide; }
// SVG's y grows downward, so the rate is flipped: 1 lands at 40, 0.25 at 340 and 0 at 440.
double toY(double trueRate) { return kTop + (1.0 - trueRate) * kSide; }

// A curve from an evaluation without correct (or without incorrect) matches has rates of 0 / 0:
// its legend says so instead of giving an area.
std::string legendText(const RocSeries& s) {
    bool noCorrect = false, noIncorrect = false;
    for (const ROCPoint& p : s.curve) {
        noCorrect = noCorrect || std::isnan(p.trueRate);
        noIncorrect = noIncorrect || std::isnan(p.falseRate);
    }
    // Tested before the single cases, either of which would otherwise hide that both rates are
    // undefined.
    if (noCorrect && noIncorrect) return s.name + " (undefined: no matches)";
    if (noCorrect) return s.name + " (undefined: no correct matches)";
    if (noIncorrect) return s.name + " (undefined: no incorrect matches)";
    char area[32];
    snprintf(area, sizeof area, "%.6f", s.area);
    return s.name + " (AUC " + area + ")";
}

void drawAxes(SvgWriter& svg) {
    SvgStroke grid{"#dddddd", 1.0, ""};
    SvgTextStyle tickLabel{kFontSize - 1, "middle", "#333333", 0.0};
    SvgTextStyle yTickLabel = tickLabel;
    yTickLabel.anchor = "end";
    SvgStroke tick{"#333333", 1.0, ""};
    for (int i = 0; i <= 10; ++i) {
        double v = i / 10.0;
        svg.line(toX(v), toY(0), toX(v), toY(1), grid);
        svg.line(toX(0), toY(v), toX(1), toY(v), grid);
        // Even steps get the longer tick and a label (0.0, 0.2 up to 1.0), odd ones a short tick
        // alone.
        double length = i % 2 == 0 ? 6 : 3;
        svg.line(toX(v), toY(0), toX(v), toY(0) + length, tick);
        svg.line(toX(0) - length, toY(v), toX(0), toY(v), tick);
        if (i % 2 != 0) continue;
        char label[8];
        snprintf(label, sizeof label, "%.1f", v);
        svg.text(toX(v), toY(0) + 20, label, tickLabel);
        svg.text(toX(0) - 9, toY(v) + 4, label, yTickLabel);
    }
    SvgStroke frame{"#333333", 1.0, ""};
    svg.rect(kLeft, kTop, kSide, kSide, "none", &frame);
    SvgTextStyle title{kFontSize, "middle", "black", 0.0};
    svg.text(toX(0.5), toY(0) + 42, "false positive rate", title);
    // Turned to read upward along the y axis; the horizontal title is already written, so changing
    // the shared style does not affect it.
    title.rotation = -90;
    svg.text(kLeft - 45, toY(0.5), "true positive rate", title);
    // The diagonal marks equal true and false positive rates.
    svg.line(toX(0), toY(0), toX(1), toY(1), SvgStroke{"#999999", 1.0, "5,4"});
}

}  // namespace

std::string drawRocPlot(const std::vector<RocSeries>& series) {
    // The 70 units below the plot leave room for the tick labels at 20 and the axis title at 42.
    double legendTop = kTop + kSide + 70;
    // Legend names may be long paths: widen the picture rather than cut them (rough glyph width).
    size_t longest = 0;
    for (const RocSeries& s : series) longest = std::max(longest, legendText(s).size());
    // At 7.8 units per byte, a text of 100 bytes needs 70 + 34 + 780 + 10 = 894; short texts keep
    // the minimum of 500.
    double width = std::max(kLeft + kSide + kRight, kLeft + 34 + 0.6 * kFontSize * longest + 10);
    double height = legendTop + kLegendRow * static_cast<double>(series.size()) + 10;

    SvgWriter svg(width, height);
    svg.rect(0, 0, width, height, "white");
    svg.text(toX(0.5), kTop - 15, "ROC", SvgTextStyle{kFontSize + 2, "middle", "black", 0.0});
    drawAxes(svg);

    SvgTextStyle legendStyle{kFontSize, "start", "black", 0.0};
    for (size_t k = 0; k < series.size(); ++k) {
        // Colours repeat after the palette's eight entries, so the ninth curve looks like the
        // first.
        SvgStroke stroke{kPalette[k % (sizeof kPalette / sizeof kPalette[0])], 2.0, ""};
        std::vector<std::pair<double, double>> points;
        for (const ROCPoint& p : series[k].curve) {
            if (!std::isnan(p.falseRate) && !std::isnan(p.trueRate))
                points.push_back({toX(p.falseRate), toY(p.trueRate)});
        }
        // A series without a defined point draws no curve but keeps its legend row, which states
        // the reason.
        if (!points.empty()) svg.polyline(points, stroke);
        double y = legendTop + kLegendRow * static_cast<double>(k);
        svg.line(kLeft, y - 4, kLeft + 24, y - 4, stroke);
        svg.text(kLeft + 34, y, legendText(series[k]), legendStyle);
    }
    return svg.finish();
}

}  // namespace features
