// Pixel conversions: ranges, gray and RGBA conversion, band copies, type conversion and clamping.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "imagelib/convert.h"

using namespace features;

// The minimum for float is the most negative finite value, -FLT_MAX, not FLT_MIN, which is the
// smallest positive normal number. Clamping code depends on this.
TEST(PixelRange, ValuesOfEachType) {
    EXPECT_EQ(PixelTypeMin<std::uint8_t>(), 0);
    EXPECT_EQ(PixelTypeMax<std::uint8_t>(), 255);
    EXPECT_EQ(PixelTypeMin<std::int32_t>(), INT_MIN);
    EXPECT_EQ(PixelTypeMax<std::int32_t>(), INT_MAX);
    EXPECT_EQ(PixelTypeMin<float>(), -FLT_MAX);
    EXPECT_EQ(PixelTypeMax(1.0f), FLT_MAX);
}

// Band 2 has the weight 0.212671, band 1 0.71516 and band 0 0.072169, and the sum is truncated:
// 255 * 0.212671 = 54.2 gives 54, 255 * 0.71516 = 182.4 gives 182. The weights add up to 1, but
// for 35, 35, 35 the single-precision sum lands just below 35 and is stored as 34. Summing in
// double or rounding to nearest could change such values.
TEST(ConvertToGray, BytePixelsUseTheSinglePrecisionSum) {
    struct Case {
        std::uint8_t b0, b1, b2, gray;
    } cases[] = {{0, 0, 255, 54},      {0, 255, 0, 182}, {255, 0, 0, 18},
                 {255, 255, 255, 255}, {35, 35, 35, 34}, {0, 0, 0, 0}};
    CUint8Image rgb(6, 1, 3);
    for (int x = 0; x < 6; x++) {
        rgb.Sample(x, 0, 0) = cases[x].b0;
        rgb.Sample(x, 0, 1) = cases[x].b1;
        rgb.Sample(x, 0, 2) = cases[x].b2;
    }
    // Set to values other than the defaults, to show that the gray image starts with its own
    // alphaBand and anchor and does not inherit those of the source.
    rgb.alphaBand = 1;
    rgb.anchorX = 2;
    CUint8Image gray = ConvertToGray(rgb);
    EXPECT_EQ(gray.Shape(), ImageShape(6, 1, 1));
    EXPECT_EQ(gray.alphaBand, 3);
    EXPECT_EQ(gray.anchorX, 0);
    for (int x = 0; x < 6; x++) EXPECT_EQ(gray.Sample(x, 0, 0), cases[x].gray) << x;
}

TEST(ConvertToGray, FloatAndIntegerPixels) {
    CFloat32Image f(3, 1, 3);
    // The infinities sit in bands 0 and 2 with zeros beside them, so the weighted sum is a plain
    // infinity and must come out as the largest finite float of that sign.
    const float in[3][3] = {{1, 1, 1}, {INFINITY, 0, 0}, {0, 0, -INFINITY}};
    for (int x = 0; x < 3; x++)
        for (int b = 0; b < 3; b++) f.Sample(x, 0, b) = in[x][b];
    CFloat32Image g = ConvertToGray(f);
    EXPECT_EQ(g.Sample(0, 0, 0), 1.0f);
    EXPECT_EQ(g.Sample(1, 0, 0), FLT_MAX);
    EXPECT_EQ(g.Sample(2, 0, 0), -FLT_MAX);
    // Exactly the stated expression for an arbitrary float pixel.
    f.Sample(0, 0, 0) = 0.3f, f.Sample(0, 0, 1) = 0.6f, f.Sample(0, 0, 2) = 0.9f;
    // The order is band 2, band 1, then band 0. Float addition is not associative, so grouping the
    // terms differently can change the last bit and fail this exact comparison.
    float expect = (0.212671f * 0.9f + 0.71516f * 0.6f) + 0.072169f * 0.3f;
    EXPECT_EQ(ConvertToGray(f).Sample(0, 0, 0), expect);

    CInt32Image i(2, 1, 3);
    // INT_MAX becomes 2147483648 as a float, one more than an int32 can hold, so the result has to
    // be clamped before it is stored. INT_MIN is exact.
    for (int b = 0; b < 3; b++) i.Sample(0, 0, b) = INT_MAX, i.Sample(1, 0, b) = INT_MIN;
    CInt32Image gi = ConvertToGray(i);
    EXPECT_EQ(gi.Sample(0, 0, 0), INT_MAX);
    EXPECT_EQ(gi.Sample(1, 0, 0), INT_MIN);
}

TEST(ConvertToGray, OneBandSharesOtherCountsAreRefused) {
    CUint8Image one(2, 2, 1);
    CUint8Image same = ConvertToGray(one);
    // A one-band image is returned as another reference to the same pixels, so a caller who writes
    // to the result also changes the source.
    same.Sample(1, 1, 0) = 99;
    EXPECT_EQ(one.Sample(1, 1, 0), 99);
    for (int bands : {0, 2, 4}) {
        CUint8Image other(2, 2, bands);
        try {
            ConvertToGray(other);
            FAIL() << bands;
        } catch (const CError& e) {
            EXPECT_STREQ(e.message, "ConvertToGray: can only convert from 3-band (RGB) image");
        }
    }
    // An empty image with three bands is accepted and keeps its width and height. Just the band
    // count drops to 1.
    EXPECT_EQ(ConvertToGray(CFloat32Image(0, 4, 3)).Shape(), ImageShape(0, 4, 1));
}

TEST(ConvertToRGBA, GrayGainsOpaqueAlphaRgbaIsShared) {
    CUint8Image gray(1, 1, 1);
    gray.Sample(0, 0, 0) = 77;
    CUint8Image rgba = ConvertToRGBA(gray);
    ASSERT_EQ(rgba.Shape(), ImageShape(1, 1, 4));
    EXPECT_EQ(rgba.Sample(0, 0, 0), 77);
    EXPECT_EQ(rgba.Sample(0, 0, 1), 77);
    EXPECT_EQ(rgba.Sample(0, 0, 2), 77);
    EXPECT_EQ(rgba.Sample(0, 0, 3), 255);
    EXPECT_EQ(ConvertToRGBA(rgba).firstPixel, rgba.firstPixel);
    CFloat32Image fg(1, 1, 1);
    fg.Sample(0, 0, 0) = 0.5f;
    // Opaque is 255 for float images too, not 1.0, because float pixels are on the same scale as
    // bytes here.
    EXPECT_EQ(ConvertToRGBA(fg).Sample(0, 0, 3), 255.0f);

    CUint8Image other(1, 1, 4);
    // Four bands are passed through when alpha is in band 3, as in rgba above. With alpha declared
    // in band 0 the image is refused, as are the three-band and the empty image in the loop.
    other.alphaBand = 0;
    for (CUint8Image bad : {other, CUint8Image(1, 1, 3), CUint8Image()}) {
        try {
            ConvertToRGBA(bad);
            FAIL();
        } catch (const CError& e) {
            EXPECT_STREQ(e.message, "ConvertToRGBA: can only convert from 1-band (gray) image");
        }
    }
}

TEST(BandSelect, ReshapesThenChecksBands) {
    CInt32Image src(3, 2, 3);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            for (int b = 0; b < 3; b++) src.Sample(x, y, b) = 100 * b + 10 * y + x;
    CInt32Image dst;
    BandSelect(src, dst, 2, 0);
    ASSERT_EQ(dst.Shape(), ImageShape(3, 2, 1));
    EXPECT_EQ(dst.Sample(2, 1, 0), 212);
    try {
        // dst has one band after the first call and its size already fits, so it is not given more
        // bands and band 1 does not exist in it.
        BandSelect(src, dst, 0, 1);
        FAIL();
    } catch (const CError& e) {
        EXPECT_STREQ(e.message, "BandSelect: destination band 1 is invalid");
    }
    try {
        BandSelect(src, dst, 3, 0);
        FAIL();
    } catch (const CError& e) {
        EXPECT_STREQ(e.message, "BandSelect: source band 3 is invalid");
    }
    // A destination of the right size keeps its memory and its other bands.
    CInt32Image wide(3, 2, 2);
    wide.Sample(1, 1, 0) = -5;
    unsigned char* before = wide.firstPixel;
    BandSelect(src, wide, 1, 1);
    EXPECT_EQ(wide.firstPixel, before);
    EXPECT_EQ(wide.Sample(1, 1, 0), -5);
    // 100 * 1 + 10 * 1 + 1, the source's band 1 at (1, 1), written next to the -5 that stays in
    // band 0.
    EXPECT_EQ(wide.Sample(1, 1, 1), 111);
}

TEST(ConvertPixelType, ClampsWhereTheRangeIsNarrower) {
    CFloat32Image f(4, 1, 1);
    // Out-of-range values are clamped, the others truncated toward zero: 300.7 gives 255, -4.2
    // gives 0 and 12.9 gives 12.
    const float fin[4] = {300.7f, -4.2f, 12.9f, NAN};
    for (int x = 0; x < 4; x++) f.Sample(x, 0, 0) = fin[x];
    CUint8Image b;
    ConvertPixelType(f, b);
    EXPECT_EQ(b.Sample(0, 0, 0), 255);
    EXPECT_EQ(b.Sample(1, 0, 0), 0);
    EXPECT_EQ(b.Sample(2, 0, 0), 12);
    EXPECT_EQ(b.Sample(3, 0, 0), 0);  // NaN has no integer value: 0

    CInt32Image i(3, 1, 1);
    i.Sample(0, 0, 0) = 1000, i.Sample(1, 0, 0) = -1, i.Sample(2, 0, 0) = 77;
    ConvertPixelType(i, b);
    EXPECT_EQ(b.Sample(0, 0, 0), 255);
    EXPECT_EQ(b.Sample(1, 0, 0), 0);
    EXPECT_EQ(b.Sample(2, 0, 0), 77);

    f.Sample(0, 0, 0) = 3e9f, f.Sample(1, 0, 0) = -3e9f, f.Sample(2, 0, 0) = -7.9f;
    // This is the float that INT_MAX rounds to. A limit held in float would compare equal to it,
    // so a plain "greater than" test would let it through to an int cast that cannot represent it.
    f.Sample(3, 0, 0) = 2147483648.0f;
    CInt32Image fi;
    ConvertPixelType(f, fi);
    EXPECT_EQ(fi.Sample(0, 0, 0), INT_MAX);
    EXPECT_EQ(fi.Sample(1, 0, 0), INT_MIN);
    // Truncation goes toward zero. Rounding down would give -8.
    EXPECT_EQ(fi.Sample(2, 0, 0), -7);
    EXPECT_EQ(fi.Sample(3, 0, 0), INT_MAX);

    CUint8Image u(1, 1, 1);
    u.Sample(0, 0, 0) = 200;
    CFloat32Image uf;
    ConvertPixelType(u, uf);
    EXPECT_EQ(uf.Sample(0, 0, 0), 200.0f);
    i.Sample(0, 0, 0) = INT_MAX;
    ConvertPixelType(i, uf);  // nearest float, no clamping
    EXPECT_EQ(uf.Sample(0, 0, 0), 2147483648.0f);
}

TEST(ConvertPixelType, SameTypeAndShapeCopiesIntoExistingMemory) {
    CUint8Image src(5, 2, 3), dst(5, 2, 3);
    // The 32 bytes are two rows of 15 pixel bytes and one padding byte each. The padding differs
    // between src and dst, so copying whole rows would be noticed.
    for (int i = 0; i < 32; i++) src.firstPixel[i] = (unsigned char)i, dst.firstPixel[i] = 0xEE;
    unsigned char* before = dst.firstPixel;
    ConvertPixelType(src, dst);
    EXPECT_EQ(dst.firstPixel, before);
    for (int y = 0; y < 2; y++) {
        for (int i = 0; i < 15; i++) EXPECT_EQ(dst.firstPixel[16 * y + i], 16 * y + i);
        EXPECT_EQ(dst.firstPixel[16 * y + 15], 0xEE);  // row padding untouched
    }
}

TEST(ScalePixels, TransformInSinglePrecisionThenClamp) {
    CFloat32Image f(3, 1, 1);
    f.Sample(0, 0, 0) = 10.0f, f.Sample(1, 0, 0) = 200.0f, f.Sample(2, 0, 0) = -1.0f;
    CUint8Image b;
    // 10 * 1.5 + 0.25 = 15.25 is truncated to 15, 200 gives 300.25 and is clamped to 255, and -1
    // gives -1.25 and is clamped to 0.
    ScalePixels(f, b, 1.5f, 0.25f);
    EXPECT_EQ(b.Sample(0, 0, 0), 15);
    EXPECT_EQ(b.Sample(1, 0, 0), 255);
    EXPECT_EQ(b.Sample(2, 0, 0), 0);

    // 8-bit source: no clamping, a result beyond the destination range saturates.
    CUint8Image u(2, 1, 1);
    // 100 * 3 - 10 = 290 saturates to 255, and 3 * 3 - 10 = -1 saturates to 0.
    u.Sample(0, 0, 0) = 100, u.Sample(1, 0, 0) = 3;
    CUint8Image u2;
    ScalePixels(u, u2, 3.0f, -10.0f);
    EXPECT_EQ(u2.Sample(0, 0, 0), 255);
    EXPECT_EQ(u2.Sample(1, 0, 0), 0);
    CFloat32Image uf;
    ScalePixels(u, uf, 0.5f, 0.0f);
    EXPECT_EQ(uf.Sample(0, 0, 0), 50.0f);
    // A NaN scale counts as a transform.
    ScalePixels(u, uf, NAN, 0.0f);
    // If the NaN scale were mistaken for "no change", the source value 3 would arrive here
    // instead.
    EXPECT_TRUE(std::isnan(uf.Sample(1, 0, 0)));
}
