// Convolution: exact agreement with the plain per-pixel loop, borders, clamping, built-in kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "imagelib/convert.h"
#include "imagelib/convolve.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

// The plain definition: per output, kernel column outer, kernel row inner, taps outside skipped,
// float product into a double sum, clamped, stored.
template <class T>
CTypedImage<T> ReferenceConvolve(const CTypedImage<T>& src, const CFloat32Image& k) {
    // The result goes into a new image, so reading src stays correct while out is being filled.
    ImageShape s = src.Shape();
    CTypedImage<T> out(s);
    // The limits are held in double, which represents INT_MIN, INT_MAX and FLT_MAX exactly, so the
    // clamp below has no rounding of its own.
    const double lo = PixelTypeMin<T>(), hi = PixelTypeMax<T>();
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            for (int b = 0; b < s.nBands; b++) {
                double sum = 0;
                for (int i = 0; i < k.shape.width; i++)
                    for (int j = 0; j < k.shape.height; j++) {
                        // The anchor is the kernel cell that lies over the output pixel, and the
                        // kernel is not mirrored: with width 3 and anchorX 1, columns 0, 1, 2 read
                        // x - 1, x, x + 1. At x = 0 the first of these falls outside and is
                        // skipped, without scaling up the remaining weights.
                        int sx = x + i - k.anchorX, sy = y + j - k.anchorY;
                        if (!s.Contains(sx, sy)) continue;
                        // Both factors are float, so the product is rounded to single precision
                        // before it joins the double sum. Multiplying in double would give other
                        // bits. The kernel is read from band 0 whatever its band count.
                        sum += k.Sample(i, j, 0) * (float)src.Sample(sx, sy, b);
                    }
                // Clamp before the store, since converting a double outside the range of an
                // integer type is undefined in C++.
                if (sum > hi) sum = hi;
                if (sum < lo) sum = lo;
                out.Sample(x, y, b) = imagelib_detail::StoreAs<T>(sum);
            }
    return out;
}

template <class T>
void ExpectSameBits(const CTypedImage<T>& a, const CTypedImage<T>& b) {
    // On a shape mismatch the ASSERT leaves this helper, so the loops below do not read b outside
    // its bounds.
    ASSERT_EQ(a.Shape(), b.Shape());
    // Counts differences so that at most five are printed per comparison. The bytes are compared
    // instead of using ==, which would treat 0.0 and -0.0 as equal. The unary plus prints a byte
    // pixel as a number, not as a character.
    int n = 0;
    for (int y = 0; y < a.shape.height; y++)
        for (int x = 0; x < a.shape.width; x++)
            for (int c = 0; c < a.shape.nBands; c++)
                if (std::memcmp(&a.Sample(x, y, c), &b.Sample(x, y, c), sizeof(T)) != 0 && n++ < 5)
                    ADD_FAILURE() << "differs at " << x << "," << y << "," << c << ": " << +a.Sample(x, y, c) << " vs "
                                  << +b.Sample(x, y, c);
}

CFloat32Image RandomFloat(ImageShape s, std::mt19937& rng, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    CFloat32Image im(s);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            for (int b = 0; b < s.nBands; b++) im.Sample(x, y, b) = d(rng);
    return im;
}

// Values whose double sums depend on the order of the adds: a third of them are +-2^60, which
// cancel exactly under integer weights, the rest small values lost or kept depending on when
// they are added.
CFloat32Image OrderSensitiveFloat(ImageShape s, std::mt19937& rng) {
    CFloat32Image im = RandomFloat(s, rng, -1, 1);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++)
            for (int b = 0; b < s.nBands; b++) {
                // 0 and 1 out of six give the third. Near 2^60 neighbouring doubles are 256 apart,
                // so a value between -1 and 1 vanishes if it is added while such a term is in the
                // sum, and survives if the large terms have already cancelled.
                unsigned r = rng() % 6;
                if (r < 2) im.Sample(x, y, b) = r == 0 ? 0x1p60f : -0x1p60f;
            }
    return im;
}

CFloat32Image SmallIntegerKernel(int w, int h, std::mt19937& rng) {
    CFloat32Image k(w, h, 1);
    // Weights run from -2 to 2. The cast to int comes before the subtraction because rng() is
    // unsigned, and 0 - 2 would wrap to a huge number.
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) k.Sample(i, j, 0) = (float)((int)(rng() % 5) - 2);
    return k;
}

}  // namespace

TEST(Convolve2D, MatchesThePlainLoopBitForBit) {
    // The fixed seed makes the images and kernels the same in each run, so a reported difference
    // can be reproduced.
    std::mt19937 rng(7);
    CFloat32Image odd = RandomFloat(ImageShape(4, 3, 2), rng, -2, 2);   // 3 bands read: band 0
    odd.anchorX = 3, odd.anchorY = 0;                                   // off-centre anchor
    // 9 by 11 exceeds the 6x6, 13x5, 2x9 and 1x1 images in at least one direction, so taps fall
    // outside on opposite sides of the same pixel.
    CFloat32Image big = RandomFloat(ImageShape(9, 11, 1), rng, -1, 1);  // larger than the image
    big.anchorX = 4, big.anchorY = 5;
    CFloat32Image integral = SmallIntegerKernel(4, 5, rng);
    integral.anchorX = 1, integral.anchorY = 3;
    const CFloat32Image kernels[] = {KernelGauss7x7, KernelSobelX, KernelSobelY, KernelBinomial3, KernelBinomial5,
                                     KernelLowPass8, odd,          big,          integral};
    // The shapes cover a single pixel, an image narrower than most of the kernels and several
    // interleaved bands, besides two larger images of odd and even width.
    const ImageShape shapes[] = {ImageShape(37, 23, 1), ImageShape(40, 30, 1), ImageShape(13, 5, 3),
                                 ImageShape(1, 1, 1),   ImageShape(2, 9, 4),   ImageShape(6, 6, 1)};
    for (const ImageShape& s : shapes) {
        CFloat32Image f = OrderSensitiveFloat(s, rng);
        CFloat32Image fb(s);
        CUint8Image u(s);
        CInt32Image i(s);
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++)
                for (int b = 0; b < s.nBands; b++) {
                    u.Sample(x, y, b) = (std::uint8_t)(rng() & 255);
                    // The full 32-bit range, negative numbers included. Many of these lose low
                    // bits when cast to float, so the conversion has to happen at the same point
                    // as in the reference.
                    i.Sample(x, y, b) = (std::int32_t)rng();
                }
        for (const CFloat32Image& k : kernels) {
            SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << "x" << s.nBands << " kernel "
                                            << k.shape.width << "x" << k.shape.height);
            // Computed once, outside the path loop, so that each SIMD path is held to the same
            // bits and not merely to agreement with another path.
            const CFloat32Image expected = ReferenceConvolve(f, k);
            for (SimdPath path : testutil::supportedSimdPaths()) {
                SCOPED_TRACE(simdPathName(path));
                // onPath has to stay alive across the Convolve2D call, as it holds the selection
                // for this scope. The byte and int runs after the loop do not choose a path.
                ScopedSimdPath onPath(path);
                CFloat32Image fo;
                Convolve2D(f, fo, k);
                ExpectSameBits(fo, expected);
            }
            CUint8Image uo;
            Convolve2D(u, uo, k);
            ExpectSameBits(uo, ReferenceConvolve(u, k));
            CInt32Image io;
            Convolve2D(i, io, k);
            ExpectSameBits(io, ReferenceConvolve(i, k));
        }
    }
}

TEST(Convolve2D, SobelXAtTheBorders) {
    CFloat32Image one(1, 1, 1);
    // The one tap inside a single pixel is the kernel's centre, whose weight is 0, so the large
    // value must not show in the result.
    one.Sample(0, 0, 0) = 123.0f;
    CFloat32Image out;
    Convolve2D(one, out, KernelSobelX);
    EXPECT_EQ(out.Sample(0, 0, 0), 0.0f);

    CFloat32Image ramp(4, 3, 1);  // value increases to the right, differs per row
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) ramp.Sample(x, y, 0) = (float)(x * x + 10 * y);
    Convolve2D(ramp, out, KernelSobelX);
    // Column 0: only column 1 counts, weights 1, 2, 1 over rows y - 1, y, y + 1.
    EXPECT_EQ(out.Sample(0, 0, 0), 2 * 1.0f + 11.0f);
    // Column 1 holds 1, 11 and 21, so the middle row gives 1 + 22 + 21 = 44. Rows 0 and 2 each
    // lose one row of taps and give 13 and 53.
    EXPECT_EQ(out.Sample(0, 1, 0), 1.0f + 2 * 11.0f + 21.0f);
    EXPECT_EQ(out.Sample(0, 2, 0), 11.0f + 2 * 21.0f);
    // Interior: 4 * (f(x + 1) - f(x - 1)) with the row terms cancelling.
    EXPECT_EQ(out.Sample(1, 1, 0), 4 * (4.0f - 0.0f));
    // Column 3 is left out: it has no right neighbour, so the negative weights on column 2 alone
    // count and the result drops below zero, -56 in row 1.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) EXPECT_GT(out.Sample(x, y, 0), 0.0f);
}

TEST(Convolve2D, GaussianKeepsAConstantInteriorAndDarkensBorders) {
    ImageShape s(12, 10, 1);
    CFloat32Image c(s);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) c.Sample(x, y, 0) = 50.0f;
    CFloat32Image out;
    Convolve2D(c, out, KernelGauss7x7);
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            // The 7x7 kernel reaches 3 pixels each way, so here the interior is x from 3 to 8 and
            // y from 3 to 6. Elsewhere some weight falls outside the image, and since the rest is
            // not rescaled, the result is darker.
            bool interior = x >= 3 && x <= s.width - 4 && y >= 3 && y <= s.height - 4;
            if (interior)
                EXPECT_NEAR(out.Sample(x, y, 0), 50.0f, 1e-4) << x << "," << y;
            else
                EXPECT_LT(out.Sample(x, y, 0), 49.9f) << x << "," << y;
        }
}

TEST(Convolve2D, ClampsAndTruncatesIntegerResults) {
    float table[1] = {1.0f};
    CFloat32Image k;
    // k wraps table without copying it, so writing table[0] below changes the kernel's single
    // weight from case to case.
    k.Reallocate(ImageShape(1, 1, 1), table, false, 1);
    const struct {
        float weight;
        // 100 * 2.549 = 254.9 gives 254 and 255 * 0.5 = 127.5 gives 127, so fractions are cut, not
        // rounded. -3 and 300 are clamped to 0 and 255.
        std::uint8_t in, out;
    } cases[] = {{254.9f / 100.0f, 100, 254}, {-3.0f, 1, 0}, {3.0f, 100, 255}, {0.5f, 255, 127}};
    for (const auto& c : cases) {
        table[0] = c.weight;
        CUint8Image u(1, 1, 1), uo;
        u.Sample(0, 0, 0) = c.in;
        Convolve2D(u, uo, k);
        EXPECT_EQ(uo.Sample(0, 0, 0), c.out) << c.weight << " x " << +c.in;
    }
    table[0] = 4.0f;
    CInt32Image i(2, 1, 1), io;
    // Times 4 this is plus and minus 8000000000, which the double sum holds without trouble, so
    // the clamp sees the true value and not one that has wrapped.
    i.Sample(0, 0, 0) = 2000000000, i.Sample(1, 0, 0) = -2000000000;
    Convolve2D(i, io, k);
    EXPECT_EQ(io.Sample(0, 0, 0), 2147483647);
    EXPECT_EQ(io.Sample(1, 0, 0), -2147483647 - 1);
    table[0] = 1e30f;
    CFloat32Image f(1, 1, 1), fo;
    f.Sample(0, 0, 0) = 1e30f;  // the float product overflows to infinity
    Convolve2D(f, fo, k);
    // The infinite product is clamped like any other sum, so the stored pixel is the largest
    // finite float.
    EXPECT_EQ(fo.Sample(0, 0, 0), 3.4028235e38f);
}

TEST(Convolve2D, DestinationShapeAndMemory) {
    CFloat32Image src(5, 4, 2), dst(5, 4, 2);
    src.ZeroPixels();
    unsigned char* before = dst.firstPixel;
    Convolve2D(src, dst, KernelBinomial3);
    EXPECT_EQ(dst.firstPixel, before);  // right shape already: memory kept

    for (ImageShape s : {ImageShape(0, 3, 1), ImageShape(3, 0, 1), ImageShape(3, 3, 0)}) {
        // out starts with pixels, to show that an empty source also reshapes the destination and
        // does not leave the old 2x2 result behind.
        CFloat32Image e(s), out(2, 2, 1);
        Convolve2D(e, out, KernelGauss7x7);
        EXPECT_EQ(out.Shape(), s);
    }
    // A destination sharing the source's memory gets its own, so the result stays right.
    CFloat32Image ramp(6, 5, 1);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++) ramp.Sample(x, y, 0) = (float)(x + 7 * y);
    CFloat32Image expected = ReferenceConvolve(ramp, KernelGauss7x7);
    // Filtering in place would let later pixels read neighbours that are already filtered. The
    // check on ramp after the call shows that the source was not written: 2 + 7 * 2 = 16.
    CFloat32Image alias = ramp;
    Convolve2D(ramp, alias, KernelGauss7x7);
    ExpectSameBits(alias, expected);
    EXPECT_EQ(ramp.Sample(2, 2, 0), 16.0f);

    // A kernel without pixels has no taps.
    CFloat32Image noTaps(3, 3, 0);
    // The sums stay at their starting value 0. dst still has its 5x4x2 shape from above and takes
    // on that of ramp.
    Convolve2D(ramp, dst, noTaps);
    EXPECT_EQ(dst.Sample(1, 1, 0), 0.0f);
}

TEST(BuiltInKernels, TablesAndAnchors) {
    // The anchor is half the size, rounded down: 8 gives 4, 7 gives 3 and 1 gives 0. The smoothing
    // kernels sum to 1 and so keep the level of a flat area, while the Sobel weights cancel to 0
    // and give nothing there.
    const struct {
        const CFloat32Image& k;
        int w, h, ax, ay;
        double sum;
    } cases[] = {{KernelBinomial3, 3, 1, 1, 0, 1.0}, {KernelBinomial5, 5, 1, 2, 0, 1.0},
                 {KernelLowPass8, 8, 1, 4, 0, 1.0},  {KernelGauss7x7, 7, 7, 3, 3, 1.0},
                 {KernelSobelX, 3, 3, 1, 1, 0.0},    {KernelSobelY, 3, 3, 1, 1, 0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.k.Shape(), ImageShape(c.w, c.h, 1));
        EXPECT_EQ(c.k.anchorX, c.ax);
        EXPECT_EQ(c.k.anchorY, c.ay);
        EXPECT_EQ(c.k.rowBytes, 4 * c.w);
        EXPECT_FALSE(c.k.memory.buffer->ownsData);
        double sum = 0;
        for (int j = 0; j < c.h; j++)
            for (int i = 0; i < c.w; i++) sum += c.k.Sample(i, j, 0);
        EXPECT_NEAR(sum, c.sum, 1e-6);
    }
    EXPECT_EQ(KernelGauss7x7.Sample(3, 3, 0), (float)(91.0 / 1115.0));
    EXPECT_EQ(KernelGauss7x7.Sample(0, 1, 0), (float)(4.0 / 1115.0));
    // This weight is 115/256, which a float holds exactly, so it can be compared without a
    // tolerance.
    EXPECT_EQ(KernelLowPass8.Sample(4, 0, 0), 0.44921875f);
    EXPECT_EQ(KernelSobelX.Sample(2, 1, 0), 2.0f);
    EXPECT_EQ(KernelSobelY.Sample(1, 2, 0), 2.0f);
}

TEST(ConvolveSeparableSubsampled, FiltersBothWaysThenSubsamples) {
    std::mt19937 rng(3);
    CFloat32Image src = RandomFloat(ImageShape(5, 5, 2), rng, 0, 10);
    CFloat32Image across, full;
    Convolve2D(src, across, KernelBinomial5);
    // The vertical filter is given as a horizontal row of weights. Convolve2D takes it as a 1 by 3
    // image, so the weights are copied into a column.
    CFloat32Image column(1, 3, 1);
    for (int i = 0; i < 3; i++) column.Sample(0, i, 0) = KernelBinomial3.Sample(i, 0, 0);
    // A new image has its anchor at 0, so the centre has to be set by hand. Without this the
    // reference would be shifted by one row.
    column.anchorY = 1;
    Convolve2D(across, full, column);

    CFloat32Image same;
    ConvolveSeparableSubsampled(src, same, KernelBinomial5, KernelBinomial3, 1);
    // Bit equality also fixes the order of the passes: across first, stored as float, then down.
    // Swapping them rounds differently.
    ExpectSameBits(same, full);

    CFloat32Image half;
    ConvolveSeparableSubsampled(src, half, KernelBinomial5, KernelBinomial3, 2);
    // Sizes are divided and rounded up, so 5 by 2 gives 3 and the samples come from positions 0, 2
    // and 4, starting at the first pixel.
    ASSERT_EQ(half.Shape(), ImageShape(3, 3, 2));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            for (int b = 0; b < 2; b++) EXPECT_EQ(half.Sample(x, y, b), full.Sample(2 * x, 2 * y, b));

    CUint8Image u(7, 4, 1), uo;
    u.ZeroPixels();
    ConvolveSeparableSubsampled(u, uo, KernelBinomial3, KernelBinomial3, 3);
    // A factor of 3 takes columns 0, 3, 6 of 7 and rows 0, 3 of 4.
    EXPECT_EQ(uo.Shape(), ImageShape(3, 2, 1));
}
