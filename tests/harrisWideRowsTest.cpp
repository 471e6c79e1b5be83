// The corner strength of rows wider than one column strip of the vector steps, on every path,
// bit for bit against the plain step (itself held to the reference loops in harrisExactTest).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/detect/internal/harris.h"
#include "imagelib/image.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

CFloat32Image strengthOn(SimdPath path, const CFloat32Image& gray) {
    ScopedSimdPath onPath(path);
    EXPECT_TRUE(onPath.chosen());
    CFloat32Image strength(gray.Shape().width, gray.Shape().height, 1);
    computeCornerStrength(gray, strength);
    return strength;
}

bool sameBits(const CFloat32Image& a, const CFloat32Image& b) {
    const ImageShape shape = a.Shape();
    for (int y = 0; y < shape.height; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), sizeof(float) * shape.width) != 0) return false;
    return true;
}

// Widths just around strip and vector boundaries, up to a photo's width.
TEST(HarrisWideRows, EveryPathMatchesPlainAcrossStrips) {
    const int widths[] = {127, 128, 129, 135, 255, 257, 300, 803};
    std::mt19937 random(16);
    std::uniform_real_distribution<float> value(-0.25f, 1.0f);
    for (int width : widths) {
        SCOPED_TRACE(width);
        CFloat32Image gray(width, 9, 1);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < width; ++x) gray.Sample(x, y, 0) = value(random);
        const CFloat32Image plain = strengthOn(SimdPath::plain, gray);
        for (SimdPath path : testutil::supportedSimdPaths()) {
            SCOPED_TRACE(simdPathName(path));
            EXPECT_TRUE(sameBits(plain, strengthOn(path, gray)));
        }
    }
}

}  // namespace
