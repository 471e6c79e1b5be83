// The Sobel gradient row step on every path against the plain step, bit for bit, pads included:
// the vector steps take the sums in other orders where that cannot change them, and these rows
// sit at and past the edges of where it cannot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/detect/internal/harrisRows.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

// One gradient step: three gray rows, padded with zeros as the detector pads them, and the
// gradient rows with their pads, all of which the step hands back.
struct Gradients {
    std::vector<double> gx, gy;
};

Gradients gradientsOn(SimdPath path, const std::vector<float> (&gray)[3], int width) {
    const float* rows[3] = {gray[0].data() + kGrayPadLeft, gray[1].data() + kGrayPadLeft,
                            gray[2].data() + kGrayPadLeft};
    const std::size_t length = kGradientPadLeft + strengthSumsLength(width) + kGradientPadRight;
    Gradients g{std::vector<double>(length, 0.0), std::vector<double>(length, 0.0)};
    harrisRowKernels(path).gradients(rows, g.gx.data() + kGradientPadLeft, g.gy.data() + kGradientPadLeft, width,
                                     harrisWeights());
    return g;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Rows whose value at (column, row) comes from value; the pads stay zero.
void fillRows(std::vector<float> (&gray)[3], int width, const std::function<float(int, int)>& value) {
    for (int row = 0; row < 3; ++row) {
        gray[row].assign(kGrayPadLeft + width + kGrayPadRight, 0.0f);
        for (int x = 0; x < width; ++x) gray[row][kGrayPadLeft + x] = value(x, row);
    }
}

}  // namespace

TEST(HarrisGradientRows, EveryPathMatchesPlain) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float big = 0x1.fffffep0f;  // just below 2
    const struct {
        const char* what;
        std::function<float(int, int)> value;
    } cases[] = {
        {"photo values", [&](int, int) { return std::floor(unit(random) * 256.0f) / 255.0f; }},
        {"values within one binade", [&](int, int) { return 1.0f + unit(random); }},
        {"zeros of both signs",
         [&](int, int) {
             const float u = unit(random);
             return u < 0.06f ? 0.5f : (u < 0.53f ? -0.0f : 0.0f);
         }},
        {"negative values", [&](int, int) { return unit(random) - 0.5f; }},
        {"subnormals", [&](int, int) { return unit(random) * 1e-40f; }},
        // Taken in another order, the sums of the columns x - 1 and x + 1 of each group of four
        // round where the plain loop's do not: 28 binades apart, the top bit of 2^-28 + 2^-51
        // finds no room beside the column sum near 6, and 70 apart, 2^-70 none beside 1.
        {"values 28 binades apart",
         [&](int x, int row) {
             if (x % 4 == 3) return 0.0f;
             if (x % 4 == 2) return row == 2 ? 0x1.000002p-28f : big;
             return row == 2 ? 0.0f : big;
         }},
        {"values 70 binades apart",
         [&](int x, int row) {
             if (x % 4 == 1 || x % 4 == 3) return 0.0f;
             if (row == 0) return 1.0f;
             return row == 1 && x % 4 == 2 ? 0x1p-70f : 0.0f;
         }},
        // Sums beyond the float range are clamped, also where the values lie close together.
        {"values near the end of the float range",
         [&](int x, int row) { return row == 0 && x % 5 != 2 ? 0x1.ep126f : 0x1p110f; }},
        {"values just below an eighth of it",
         [&](int x, int row) { return row == 0 && x % 3 ? 0x1.fp123f : 0x1p110f; }},
        {"infinities and NaN",
         [&](int x, int row) {
             const float special[3] = {INFINITY, -INFINITY, NAN};
             return x % 9 == row ? special[(x / 9) % 3] : unit(random);
         }},
    };
    for (int width : {1, 3, 4, 7, 8, 13, 16, 37, 64, 803}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", width " << width);
            std::vector<float> gray[3];
            fillRows(gray, width, c.value);
            const Gradients plain = gradientsOn(SimdPath::plain, gray, width);
            for (SimdPath path : testutil::supportedSimdPaths()) {
                SCOPED_TRACE(simdPathName(path));
                const Gradients vector = gradientsOn(path, gray, width);
                EXPECT_TRUE(sameBits(plain.gx, vector.gx));
                EXPECT_TRUE(sameBits(plain.gy, vector.gy));
            }
        }
    }
}
