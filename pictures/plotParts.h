// The pieces the evaluation figures are drawn from: axes, framed panels with their grid, lines of
// markers, bars labelled with their values, and the palette, so that every figure looks alike.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pictures/svgWriter.h"

namespace features {

constexpr double kPlotFontSize = 13;

// One colour per source, in legend order; repeats after eight.
const char* plotColor(std::size_t k);

struct PlotAxis {
    double from = 0, to = 1;       // data range
    double start = 0, length = 0;  // pixels
    double at(double v) const { return start + (v - from) / (to - from) * length; }
};

struct PlotPanel {
    PlotAxis x, y;  // y.start is the bottom, y.length negative
};

struct PlotTick {
    double value;
    std::string label;
};

// The value with `decimals` decimals, as the tables print it.
std::string plotLabel(double value, int decimals);

// A round step (1, 2 or 5 times a power of ten) that cuts `range` into at most about `count` parts.
double niceStep(double range, double count);

// Ticks every step from the axis' start to its end, labelled with whole numbers.
std::vector<PlotTick> plotSteps(const PlotAxis& axis, double step);

// The frame, title and axis titles, grid lines, ticks and labels at the x ticks (grid lines only
// when `xGrid`) and every y step.
void drawPanel(SvgWriter& svg, const PlotPanel& p, const std::string& title, const std::string& xTitle,
               const std::string& yTitle, const std::vector<PlotTick>& xTicks, bool xGrid, double yStep);

// Square markers joined by a line; points that are not numbers are left out.
void drawSeries(SvgWriter& svg, const PlotPanel& p, const std::vector<std::pair<double, double>>& points,
                const SvgStroke& stroke);

// Areas in [0, 1] as bars: a group per category (category t centred at x = t + 0.5 on an axis from
// 0 to the number of categories) and a bar per source in legend order, areas[k][t] for source k.
// Each bar is labelled with its value as the tables print it (three decimals): across the bar when
// it is wide enough, else turned upright; inside the bar's top when the bar is tall enough to hold
// it, else just above. A value outside [0, 1] (merged files may hold any) is drawn within the axis.
void drawAreaBars(SvgWriter& svg, const PlotPanel& p, const std::vector<std::vector<double>>& areas);

// The legend's rows are this far apart; a row is a short line in the source's stroke and its name,
// the text's baseline at y.
constexpr double kPlotLegendRow = 22;
void drawLegendEntry(SvgWriter& svg, double left, double y, const SvgStroke& stroke, const std::string& name);
// The width a legend of names this long needs from the figure's left edge at `left`.
double legendWidth(double left, std::size_t longestName);

}  // namespace features
