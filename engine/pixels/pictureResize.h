// Pictures scaled before detection, as published evaluations scale them: the short or the long
// side brought to a number of pixels, the aspect kept, each output pixel the area-weighted mean of
// the input it covers.
#pragma once

#include <string>

#include "engine/pixels/imageRows.h"
#include "imagelib/image.h"

namespace features {

struct ResizeRule {
    enum class Side { none, shortSide, longSide };
    Side side = Side::none;
    int pixels = 0;  // the chosen side's length after scaling
};

// "short:S" or "long:L" with 1 <= S, L <= 100000; false for anything else.
bool parseResizeRule(const std::string& text, ResizeRule& rule);
// "none", "short:S" or "long:L".
std::string resizeRuleText(const ResizeRule& rule);

// The scaled size: the chosen side becomes rule.pixels, the other side width · pixels / side
// rounded to the nearest whole pixel (halves up), at least 1. Unchanged for Side::none. Smaller
// pictures are enlarged alike.
void resizedSize(int width, int height, const ResizeRule& rule, int& newWidth, int& newHeight);

// The rows scaled to newWidth x newHeight (each at least 1) by area: an output pixel covers
// width / newWidth input columns and height / newHeight input rows, and takes the mean of the
// input weighted by the part of each input pixel it covers, in every band. Columns are filtered
// first, then rows, in a fixed order of sums, so that the result is the same on every machine.
CFloat32Image resizeByArea(const ImageRows& rows, int newWidth, int newHeight);

}  // namespace features
