// The resize rule and the area filter.
#include "engine/pixels/pictureResize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace features {

// Turns a resize rule written as text into a target size and scales picture rows to such a size.
// The text functions convert to and from a rule, and resizedSize applies that rule to a width and
// height without touching pixels. resizeByArea does the scaling: areaSpans works out the weights
// for each axis, then one pass filters across into a buffer of doubles and a second sums down it.
// No state is kept between calls.
bool parseResizeRule(const std::string& text, ResizeRule& rule) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string side = text.substr(0, colon), number = text.substr(colon + 1);
    // "none", which resizeRuleText can write, is refused here too, so the two are not full
    // inverses.
    if (side != "short" && side != "long") return false;
    // The limit of six digits must come before std::stol, which throws on a number too long for a
    // long.
    if (number.empty() || number.size() > 6 || number[0] == '0') return false;
    for (char c : number)
        if (c < '0' || c > '9') return false;
    const long pixels = std::stol(number);
    if (pixels < 1 || pixels > 100000) return false;
    // Written only after every check, so a refused text leaves the caller's rule as it was.
    rule.side = side == "short" ? ResizeRule::Side::shortSide : ResizeRule::Side::longSide;
    rule.pixels = static_cast<int>(pixels);
    return true;
}

std::string resizeRuleText(const ResizeRule& rule) {
    switch (rule.side) {
        case ResizeRule::Side::none:
            break;
        case ResizeRule::Side::shortSide:
            return "short:" + std::to_string(rule.pixels);
        case ResizeRule::Side::longSide:
            return "long:" + std::to_string(rule.pixels);
    }
    return "none";
}

void resizedSize(int width, int height, const ResizeRule& rule, int& newWidth, int& newHeight) {
    newWidth = width;
    newHeight = height;
    if (rule.side == ResizeRule::Side::none || width < 1 || height < 1) return;
    const bool widthChosen = (rule.side == ResizeRule::Side::shortSide) == (width <= height);
    // For 641 x 480 and "short:240", chosen is 480 and other 641: (2 · 641 · 240 + 480) / 960 =
    // 321, the exact 320.5 rounded up.
    const long long chosen = widthChosen ? width : height, other = widthChosen ? height : width;
    // other · pixels / chosen rounded, in whole numbers so that no rounding of a quotient decides.
    const long long scaled = std::max(1LL, (2 * other * rule.pixels + chosen) / (2 * chosen));
    // A very long, thin picture can scale past the int range, so the result is capped before
    // narrowing.
    const int otherSide = static_cast<int>(std::min<long long>(scaled, 0x7fffffff));
    newWidth = widthChosen ? rule.pixels : otherSide;
    newHeight = widthChosen ? otherSide : rule.pixels;
}

namespace {

// The input pixels an output pixel covers along one axis and the share of each.
struct Span {
    int first = 0;
    std::vector<double> weights;  // sum to 1
};

// Shrinking 5 pixels to 2 gives a step of 2.5: output 0 starts at pixel 0 with weights 0.4, 0.4,
// 0.2, and output 1 at pixel 2 with 0.2, 0.4, 0.4. Pixel 2 is shared between them.
std::vector<Span> areaSpans(int size, int newSize) {
    std::vector<Span> spans(static_cast<std::size_t>(newSize));
    const double step = static_cast<double>(size) / newSize;
    for (int o = 0; o < newSize; ++o) {
        // Exact ends: o · size / newSize, the last one size itself.
        const double from = static_cast<double>(static_cast<long long>(o) * size) / newSize;
        const double to = o + 1 == newSize ? size : static_cast<double>(static_cast<long long>(o + 1) * size) / newSize;
        Span& span = spans[static_cast<std::size_t>(o)];
        span.first = std::min(size - 1, static_cast<int>(std::floor(from)));
        for (int i = span.first; i < size && i < to; ++i) {
            const double covered = std::min<double>(i + 1, to) - std::max<double>(i, from);
            if (covered > 0) span.weights.push_back(covered / step);
        }
        // Without a weight the output pixel would be a sum of nothing, thus black.
        if (span.weights.empty()) span.weights.push_back(1.0);
    }
    return spans;
}

}  // namespace

CFloat32Image resizeByArea(const ImageRows& rows, int newWidth, int newHeight) {
    const int width = rows.width(), height = rows.height(), bands = rows.bands();
    const std::vector<Span> columns = areaSpans(width, newWidth), lines = areaSpans(height, newHeight);
    // Each input row filtered across, then every output row the weighted sum of those rows.
    std::vector<double> across(static_cast<std::size_t>(height) * newWidth * bands);
    for (int y = 0; y < height; ++y) {
        // The pointer lasts only until the next row call, so each row is filtered completely
        // before another is fetched.
        const float* in = rows.row(y);
        double* out = &across[static_cast<std::size_t>(y) * newWidth * bands];
        for (int x = 0; x < newWidth; ++x) {
            const Span& span = columns[static_cast<std::size_t>(x)];
            for (int b = 0; b < bands; ++b) {
                double sum = 0;
                for (std::size_t k = 0; k < span.weights.size(); ++k)
                    sum += span.weights[k] * in[(span.first + static_cast<int>(k)) * bands + b];
                out[x * bands + b] = sum;
            }
        }
    }
    CFloat32Image image(newWidth, newHeight, bands);
    const std::size_t rowValues = static_cast<std::size_t>(newWidth) * bands;
    for (int y = 0; y < newHeight; ++y) {
        const Span& span = lines[static_cast<std::size_t>(y)];
        float* out = image.Row(y);
        // Bands are interleaved alike in every filtered row, so value v combines only with value v
        // of the other rows.
        for (std::size_t v = 0; v < rowValues; ++v) {
            double sum = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k)
                sum += span.weights[k] * across[(static_cast<std::size_t>(span.first) + k) * rowValues + v];
            out[v] = static_cast<float>(sum);
        }
    }
    return image;
}

}  // namespace features
