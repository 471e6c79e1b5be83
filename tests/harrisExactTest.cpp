// The fast Harris detector against the straightforward whole-plane loops, bit for bit, on every
// vector path this processor can run: real photos, random pictures of awkward sizes, and values
// no photo holds (NaN, infinities, huge and negative values).
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/detect/detection.h"
#include "engine/detect/internal/harris.h"
#include "engine/detect/internal/harrisRows.h"
#include "engine/pixels/prepare.h"
#include "imagelib/convert.h"
#include "imagelib/convolve.h"
#include "imagelib/imagefile.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

// The orientation of computeHarrisStrength at one pixel: atan2 of the Sobel gradients of the
// 7 x 7 Gaussian-smoothed gray image there, from the detector's own row step.
float gradientDirectionAt(const CFloat32Image& grayImage, int x, int y) {
    // The nine rows reach from y - 4 to y + 4: three each way for the 7 x 7 smoothing and one more
    // for the Sobel step on its result. A row off the picture goes in as a null pointer, so
    // rows[4] is the pixel's own row at any height. At y = 2, for instance, k = 0 and k = 1 stand
    // for rows -2 and -1 and are null.
    const ImageShape shape = grayImage.Shape();
    const float* rows[9];
    for (int k = 0; k < 9; ++k) {
        const int row = y + k - 4;
        rows[k] = row >= 0 && row < shape.height ? grayImage.Row(row) : nullptr;
    }
    return orientationFromRows(rows, x, shape.width, harrisWeights());
}

// ---- The reference: whole planes, one pixel at a time, in the defined order. ----

const double kWindow[25] = {
    0.003663, 0.014652,  0.025641,  0.014652,  0.003663,  //
    0.014652, 0.0586081, 0.0952381, 0.0586081, 0.014652,  //
    0.025641, 0.0952381, 0.150183,  0.0952381, 0.025641,  //
    0.014652, 0.0586081, 0.0952381, 0.0586081, 0.014652,  //
    0.003663, 0.014652,  0.025641,  0.014652,  0.003663,
};

// What one picture must give, computed once and then held against each vector path. The planes
// have one value per pixel and share the size of gray; features lists the marked pixels of maxima
// row by row.
struct Reference {
    CFloat32Image gray, strength, orientation;
    CUint8Image maxima;
    FeatureList features;
};

Reference referenceHarris(const CFloat32Image& image) {
    Reference r;
    r.gray = ConvertToGray(image);
    const ImageShape shape = r.gray.Shape();
    const int width = shape.width, height = shape.height;
    CFloat32Image ix, iy, blurred, bx, by;
    // The gradients of the unsmoothed gray feed the strength, while those of the blurred gray feed
    // only the orientation. Swapping the two sources would change both planes.
    Convolve2D(r.gray, ix, KernelSobelX);
    Convolve2D(r.gray, iy, KernelSobelY);
    Convolve2D(r.gray, blurred, KernelGauss7x7);
    Convolve2D(blurred, bx, KernelSobelX);
    Convolve2D(blurred, by, KernelSobelY);

    r.strength = CFloat32Image(width, height, 1);
    r.orientation = CFloat32Image(width, height, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    // Neighbours off the picture are left out and the remaining weights are not
                    // scaled up, which equals padding with zeros. At pixel (0, 0) only dx and dy
                    // from 0 to 2 count, so 9 of the 25 products enter the sums.
                    if (!shape.Contains(x + dx, y + dy)) continue;
                    const double w = kWindow[(dy + 2) * 5 + (dx + 2)];
                    const double ga = ix.Sample(x + dx, y + dy, 0);
                    const double gb = iy.Sample(x + dx, y + dy, 0);
                    // The brackets and the row-by-row order of the sums are part of the expected
                    // result: floating-point products and sums round differently when regrouped,
                    // and the comparison is to the last bit. b and c add the same terms in the
                    // same order, so they hold the same value.
                    a += (w * ga) * ga;
                    b += (w * ga) * gb;
                    c += (w * ga) * gb;
                    d += (w * gb) * gb;
                }
            }
            // The strength is determinant over trace, worked out in double and narrowed to float
            // once at the end. A flat neighbourhood has trace 0 and gets strength 0 instead of 0 /
            // 0. A NaN trace is unequal to 0, so it takes the division and stays NaN.
            const double det = a * d - b * c;
            const double trace = a + d;
            // Any NaN comes out as the one quiet NaN, whatever the operations made of it.
            r.strength.Sample(x, y, 0) = oneNaN(static_cast<float>(trace != 0.0 ? det / trace : 0.0));
            r.orientation.Sample(x, y, 0) = oneNaN(static_cast<float>(
                std::atan2(static_cast<double>(by.Sample(x, y, 0)), static_cast<double>(bx.Sample(x, y, 0)))));
        }
    }

    r.maxima = CUint8Image(width, height, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = r.strength.Sample(x, y, 0);
            // Written as "not below" so that a NaN strength passes the threshold. Comparisons with
            // NaN are false, so no neighbour can then rule it out, and a NaN pixel ends up marked
            // as a maximum. With v >= 0.01 it would be dropped.
            bool isMaximum = !(v < 0.01);
            // The window is lopsided, three back and two ahead, and an equal neighbour is enough
            // to rule a pixel out. Of two equal peaks in one row at x = 10 and x = 13, the first
            // looks only as far as 12 and stays, while the second sees 10 and goes. At x = 10 and
            // x = 12 each sees the other and both go.
            for (int dy = -3; dy <= 2 && isMaximum; ++dy)
                for (int dx = -3; dx <= 2; ++dx)
                    if ((dx || dy) && shape.Contains(x + dx, y + dy) &&
                        static_cast<double>(r.strength.Sample(x + dx, y + dy, 0)) >= v)
                        isMaximum = false;
            r.maxima.Sample(x, y, 0) = isMaximum ? 255 : 0;
        }
    }

    // Collecting row by row, left to right, fixes the order of the list, which matters because
    // sameFeatures compares the lists position by position.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!r.maxima.Sample(x, y, 0)) continue;
            Feature f;
            f.type = 2;
            f.x = x;
            f.y = y;
            f.orientation = r.orientation.Sample(x, y, 0);
            // The descriptor is the 5 x 5 patch of gray around the pixel, row by row, always 25
            // values, with 0 for places off the picture. At (0, 0) the first twelve entries are 0
            // and entry 12 is the pixel itself.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    f.descriptor.push_back(shape.Contains(x + dx, y + dy) ? oneNaN(r.gray.Sample(x + dx, y + dy, 0))
                                                                          : 0.0);
            r.features.push_back(f);
        }
    }
    return r;
}

// ---- Comparisons, to the bit. ----

template <class T>
bool sameBits(T a, T b) {
    // Comparing bytes tells -0.0 from 0.0, which == calls equal, and lets a NaN match a NaN of the
    // same bits, which == never does.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
::testing::AssertionResult samePlane(const CTypedImage<T>& expected, const CTypedImage<T>& actual) {
    const ImageShape shape = expected.Shape();
    // This has to come first, since the loops below sample both planes by the expected size. Only
    // band 0 is compared, and the unary plus in the message prints a byte as a number instead of a
    // character.
    if (actual.Shape() != shape) return ::testing::AssertionFailure() << "shapes differ";
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
            if (!sameBits(expected.Sample(x, y, 0), actual.Sample(x, y, 0)))
                return ::testing::AssertionFailure()
                       << "first difference at " << x << "," << y << ": expected " << +expected.Sample(x, y, 0)
                       << ", got " << +actual.Sample(x, y, 0);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameFeatures(const FeatureList& expected, const FeatureList& actual) {
    // The loop below indexes both lists by the expected length, so unequal lengths must end here.
    // The same holds for the descriptor sizes, which are checked before their values. The id is
    // not compared.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " features expected, " << actual.size() << " found";
    for (size_t i = 0; i < expected.size(); ++i) {
        const Feature& e = expected[i];
        const Feature& a = actual[i];
        bool same = e.type == a.type && e.x == a.x && e.y == a.y && sameBits(e.orientation, a.orientation) &&
                    e.descriptor.size() == a.descriptor.size();
        for (size_t k = 0; same && k < e.descriptor.size(); ++k) same = sameBits(e.descriptor[k], a.descriptor[k]);
        if (!same)
            return ::testing::AssertionFailure()
                   << "feature " << i << " at " << e.x << "," << e.y << " differs (found " << a.x << "," << a.y
                   << ", orientation " << a.orientation << " for " << e.orientation << ")";
    }
    return ::testing::AssertionSuccess();
}

// The detector, the strength plane, the maxima and (when asked) the orientation step at every
// inner pixel, on each path, against the reference.
void expectMatchesReference(const CFloat32Image& image, const std::string& what, bool everyOrientation = false) {
    SCOPED_TRACE(what);
    const Reference ref = referenceHarris(image);
    const ImageShape shape = ref.gray.Shape();
    for (SimdPath path : testutil::supportedSimdPaths()) {
        SCOPED_TRACE(simdPathName(path));
        // The choice of path is tied to this object's scope, so it has to stand before the
        // detector calls of this round. A failed ASSERT leaves only this function; the calling
        // test goes on with its next picture.
        ScopedSimdPath onPath(path);
        ASSERT_TRUE(onPath.chosen());
        FeatureList features;
        detectHarrisFeatures(image, features, false);
        EXPECT_TRUE(sameFeatures(ref.features, features));

        CFloat32Image strength(shape.width, shape.height, 1);
        // Each step gets the reference's input rather than the detector's own intermediate result.
        // An error in the strength step therefore shows up here and does not spread into the check
        // of the maxima.
        computeCornerStrength(ref.gray, strength);
        EXPECT_TRUE(samePlane(ref.strength, strength));
        CUint8Image maxima(shape.width, shape.height, 1);
        findLocalMaxima(ref.strength, maxima);
        EXPECT_TRUE(samePlane(ref.maxima, maxima));

        if (!everyOrientation) continue;
        // The gray rows padded as the detector pads them, so the step may read past the last column.
        std::vector<std::vector<float>> rows(shape.height, std::vector<float>(shape.width + kGrayPadRight, 0.0f));
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x) rows[y][x] = ref.gray.Sample(x, y, 0);
        const HarrisRowKernels& kernels = harrisRowKernels(path);
        for (int y = 0; y < shape.height; ++y) {
            const float* around[9];
            // The row step is called directly only where all nine rows and columns around the
            // pixel exist. A 9 x 9 picture has one such pixel, (4, 4); a 31 x 8 picture has none,
            // so there only gradientDirectionAt is checked.
            bool inner = y >= 4 && y < shape.height - 4;
            for (int k = 0; k < 9; ++k) around[k] = inner ? rows[y + k - 4].data() : nullptr;
            for (int x = 0; x < shape.width; ++x) {
                const float expected = ref.orientation.Sample(x, y, 0);
                // The steps themselves may give either NaN; the detector hands out the one NaN.
                ASSERT_TRUE(sameBits(expected, oneNaN(gradientDirectionAt(ref.gray, x, y)))) << x << "," << y;
                if (inner && x >= 4 && x < shape.width - 4) {
                    ASSERT_TRUE(sameBits(expected, oneNaN(kernels.orientation(around, x, harrisWeights()))))
                        << x << "," << y;
                }
            }
        }
    }
}

CFloat32Image loadPhoto(const std::string& path) {
    fl_register_images();
    CFloat32Image image;
    // A function that returns a value cannot use ASSERT, so a photo that fails to load is recorded
    // as a failure and the image is still handed back.
    EXPECT_TRUE(loadFeatureImage(path.c_str(), image)) << path;
    return image;
}

// A picture whose every value comes from value(x, y, band).
template <class F>
CFloat32Image makeImage(int width, int height, int bands, F value) {
    // value is called in a fixed order, by row, then column, then band. Callers that draw from a
    // random generator depend on it: another loop order would give another picture for the same
    // seed.
    CFloat32Image image(width, height, bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b) image.Sample(x, y, b) = value(x, y, b);
    return image;
}

CFloat32Image randomImage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    return makeImage(width, height, 3, [&](int, int, int) { return unit(random); });
}

}  // namespace

TEST(HarrisExact, ShippedCoffeeSequence) {
    for (int i = 1; i <= 6; ++i) {
        const std::string path = testutil::repoData("coffee/img" + std::to_string(i) + ".ppm");
        expectMatchesReference(loadPhoto(path), path);
    }
}

TEST(HarrisExact, OxfordPhotos) {
    const char* names[] = {"oxford/graf/img1.ppm", "oxford/graf/img4.ppm", "oxford/boat/img1.ppm"};
    for (const char* name : names) {
        const std::string path = testutil::sharedData(name);
        // The skip returns from the whole test, so photos after a missing one are not tried.
        if (!testutil::fileExists(path)) GTEST_SKIP() << path << " is not here";
        expectMatchesReference(loadPhoto(path), path);
    }
}

// Widths and heights around the vector widths and the windows' reach, and below them.
TEST(HarrisExact, RandomPicturesOfManySizes) {
    const struct {
        int width, height;
    } sizes[] = {{1, 1},   {2, 7},   {5, 5},  {7, 3},   {1, 40},  {40, 1}, {9, 9},  {15, 11},
                 {16, 16}, {17, 13}, {31, 8}, {33, 34}, {47, 20}, {64, 9}, {71, 37}};
    // Each size gets its own seed, 1 to 15 in list order, so a failing picture can be made again
    // from its place in the list.
    unsigned seed = 1;
    for (const auto& size : sizes) {
        expectMatchesReference(randomImage(size.width, size.height, seed++),
                               std::to_string(size.width) + " x " + std::to_string(size.height), true);
    }
}

// Values no loaded photo holds still give the reference's bits, and nothing crashes.
TEST(HarrisExact, UnusualValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();
    // The cases below share this generator and are built from top to bottom. Adding or removing a
    // case that draws from it changes the random values of the cases after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Puts special at a regular scatter of places and random values elsewhere. With every = 97,
    // band 0 of (0, 0) and of (12, 1) is special, since 12 * 7 + 13 = 97. The inner function
    // outlives this call, so it copies special and every and refers only to the generator and its
    // distribution.
    auto noisy = [&](float special, int every) {
        return [&random, &unit, special, every](int x, int y, int b) {
            return (x * 7 + y * 13 + b) % every == 0 ? special : unit(random);
        };
    };
    const struct {
        const char* what;
        CFloat32Image image;
    } cases[] = {
        {"black", makeImage(37, 21, 3, [](int, int, int) { return 0.0f; })},
        {"uniform gray", makeImage(37, 21, 3, [](int, int, int) { return 0.5f; })},
        {"negative zeros", makeImage(37, 21, 3, [](int x, int y, int) { return (x ^ y) & 1 ? -0.0f : 0.0f; })},
        {"checkerboard plateaus",
         makeImage(41, 29, 3, [](int x, int y, int) { return ((x / 4 + y / 4) & 1) ? 1.0f : 0.0f; })},
        {"one bright pixel", makeImage(23, 19, 3, [](int x, int y, int) { return x == 11 && y == 9 ? 1.0f : 0.0f; })},
        {"negative values", makeImage(37, 21, 3, [&](int, int, int) { return unit(random) - 0.5f; })},
        {"some NaN", makeImage(37, 21, 3, noisy(nan, 97))},
        {"some infinities", makeImage(37, 21, 3, noisy(inf, 89))},
        {"some minus infinities", makeImage(37, 21, 3, noisy(-inf, 83))},
        {"some largest floats", makeImage(37, 21, 3, noisy(huge, 11))},
        {"tiny subnormals", makeImage(37, 21, 3, [&](int, int, int) { return unit(random) * 1e-40f; })},
        {"gray with NaN", makeImage(37, 21, 1, noisy(nan, 61))},
        // Two NaNs meeting, and infinity minus infinity, give a NaN whose sign depends on the
        // order of the operands.
        {"NaN of both signs", makeImage(41, 23, 3,
                                        [&](int x, int y, int b) {
                                            // The sign changes with x + b, so both kinds of NaN
                                            // occur: (0, 0) gets -nan in band 0 and (1, 1) gets
                                            // nan there.
                                            return (x * 5 + y * 3 + b) % 4 == 0 ? ((x + b) % 2 ? nan : -nan)
                                                                                : unit(random);
                                        })},
        {"NaN of both signs, gray",
         makeImage(41, 23, 1,
                   [&](int x, int y, int) { return (x * 5 + y * 3) % 4 == 0 ? (x % 2 ? nan : -nan) : unit(random); })},
        {"infinities of both signs", makeImage(41, 23, 3,
                                               [&](int x, int y, int b) {
                                                   // The sign depends on x + y alone, so opposite
                                                   // infinities meet between pixels, not between the
                                                   // bands of one pixel.
                                                   return (x * 5 + y * 3 + b) % 6 == 0 ? ((x + y) % 2 ? inf : -inf)
                                                                                       : unit(random);
                                               })},
        {"gray with infinities", makeImage(37, 21, 1, noisy(inf, 53))},
        {"gray picture", makeImage(35, 22, 1, [&](int, int, int) { return unit(random); })},
        // Twice the largest float below 2^127 is the largest float; twice 2^127 overflows.
        {"values whose double may overflow",
         makeImage(37, 21, 1,
                   [&](int x, int y, int) {
                       // The top rows hold only values whose double fits.
                       const float edge[4] = {0x1.fffffep126f, -0x1.fffffep126f, 0x1p127f, -0x1p127f};
                       // Above row 10 the index is 0 or 1, the two values whose double still fits.
                       // From row 10 on it runs to 3: (16, 10) gives 26 % 4 = 2 and so 2^127, and
                       // (9, 10) gives 19 % 4 = 3 and so -2^127.
                       return (x * 3 + y * 5) % 7 == 0 ? edge[(x + y) % (y < 10 ? 2 : 4)] : unit(random);
                   })},
    };
    for (const auto& c : cases) expectMatchesReference(c.image, c.what, true);
}

// With the diagnostic images the detector also fills whole planes (in huge pages when they are
// large); the features stay the same and the files hold the reference planes.
TEST(HarrisExact, DiagnosticImagesHoldTheReferencePlanes) {
    // The pictures are loaded and built before the working directory changes below, so a relative
    // path to the photo would still resolve.
    const struct {
        const char* what;
        CFloat32Image image;
    } cases[] = {
        {"coffee photo", loadPhoto(testutil::repoData("coffee/img2.ppm"))},
        {"large random picture", randomImage(731, 409, 5)},
        {"small random picture", randomImage(13, 11, 6)},
    };
    testutil::TempDir folder;
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    // The detector's diagnostic files are read back below by bare name, so the test works inside
    // the temporary folder. The old directory is noted first because it belongs to the whole
    // process, and later tests expect to find it unchanged.
    ASSERT_EQ(0, chdir(folder.path().c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reference ref = referenceHarris(c.image);
        const ImageShape shape = ref.strength.Shape();
        CUint8Image strengthBytes(shape.width, shape.height, 1);
        convertFloatToByte(ref.strength, strengthBytes);
        // The expected planes go through WriteFile too, so whole files can be compared byte for
        // byte, header included. They are written once per picture, before the paths run.
        WriteFile(strengthBytes, "expected-harris.tga");
        WriteFile(ref.maxima, "expected-harrisMax.tga");
        for (SimdPath path : testutil::supportedSimdPaths()) {
            SCOPED_TRACE(simdPathName(path));
            ScopedSimdPath onPath(path);
            ASSERT_TRUE(onPath.chosen());
            FeatureList features;
            detectHarrisFeatures(c.image, features, true);
            EXPECT_TRUE(sameFeatures(ref.features, features));
            EXPECT_EQ(testutil::readFile("expected-harris.tga"), testutil::readFile("harris.tga"));
            EXPECT_EQ(testutil::readFile("expected-harrisMax.tga"), testutil::readFile("harrisMax.tga"));
        }
    }
    EXPECT_EQ(0, chdir(previous));
}

// The strength's bytes for harris.tga, straight from each row, as convertFloatToByte stores them,
// at the rounding and clamping edges and beyond.
TEST(HarrisExact, StrengthBytesAsConvertFloatToByte) {
    // The list below pairs rounding edges with their next float: 0.5 / 255 with the one just below
    // it, and 254.5 / 255 with the one just above it.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                 -inf,
                                 inf,
                                 -0.0f,
                                 0.0f,
                                 -1.0f,
                                 0.5f / 255.0f,
                                 std::nextafter(0.5f / 255.0f, 0.0f),
                                 1.5f / 255.0f,
                                 254.5f / 255.0f,
                                 std::nextafter(254.5f / 255.0f, 1.0f),
                                 1.0f,
                                 2.0f,
                                 1e30f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::max()};
    std::mt19937 random(3);
    // The range goes past 0 and 1 so that random values also reach both clamps. Filling up to 53
    // values leaves a remainder for vectors of 4, 8 or 16 floats, such as 5 after three blocks of
    // 16, so the end of the row is tested as well.
    std::uniform_real_distribution<float> around(-0.1f, 1.1f);
    while (values.size() < 53) values.push_back(around(random));
    CFloat32Image plane(static_cast<int>(values.size()), 1, 1);
    for (size_t i = 0; i < values.size(); ++i) plane.Sample(static_cast<int>(i), 0, 0) = values[i];
    CUint8Image expected(plane.Shape().width, 1, 1);
    convertFloatToByte(plane, expected);
    for (SimdPath path : testutil::supportedSimdPaths()) {
        SCOPED_TRACE(simdPathName(path));
        // One byte per value and no padding, so the step has to stop exactly at the count it is
        // given.
        std::vector<unsigned char> bytes(values.size());
        harrisRowKernels(path).bytes(values.data(), bytes.data(), static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(+expected.Sample(static_cast<int>(i), 0, 0), +bytes[i]) << "value " << values[i];
    }
}
