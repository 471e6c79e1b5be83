// A decoded picture read row by row gives the float image's values, and every detector finds the
// same features in it as in the float image, on every vector path.
#include <gtest/gtest.h>

#include <FL/Fl_Image.H>
#include <FL/Fl_Shared_Image.H>

#include <cstring>
#include <random>
#include <vector>

#include "engine/pixels/internal/byteFloats.h"
#include "engine/detect/detection.h"
#include "engine/detect/internal/harrisRows.h"
#include "engine/pixels/imageRows.h"
#include "engine/pixels/prepare.h"
#include "testUtil.h"

using namespace features;

namespace {

// Each supported path must give the same bits as a scalar division by 255.0f, so a kernel that
// multiplies by a rounded reciprocal and lands one unit off would fail.
TEST(BytesToFloats, EveryPathDividesEveryByteAsThePlainDivision) {
    std::vector<unsigned char> bytes(300);
    // 7 shares no factor with 256, so the first 256 entries hold every byte value once, in
    // scattered order: k = 37 gives 259, stored as 3.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<unsigned char>(k * 7);
    for (SimdPath path : testutil::supportedSimdPaths()) {
        // bytesToFloats takes no path argument, so this object selects the path for the loop body.
        ScopedSimdPath onPath(path);
        for (std::size_t count : {0, 1, 7, 8, 15, 16, 17, 255, 256, 300}) {
            // The extra element is a guard: quotients lie between 0 and 1, so -1 can only survive
            // if nothing wrote there. It also keeps the vector non-empty at count 0.
            std::vector<float> floats(count + 1, -1.0f);
            bytesToFloats(bytes.data(), floats.data(), count);
            for (std::size_t k = 0; k < count; ++k) {
                const float expected = bytes[k] / 255.0f;
                ASSERT_EQ(0, std::memcmp(&expected, &floats[k], sizeof expected)) << simdPathName(path) << " " << k;
            }
            EXPECT_EQ(floats[count], -1.0f) << "nothing written past the end, " << simdPathName(path);
        }
    }
}

// The detector's gray row straight from the picture's bytes is the gray row of their floats, on
// every path: every byte in every band, and widths around the vector lengths.
TEST(HarrisGrayFromBytes, EveryPathGivesTheGrayOfTheFloatRow) {
    std::mt19937 random(7);
    const int widest = 803;
    std::vector<unsigned char> bytes(3 * widest);
    // For the first 256 pixels band b of pixel p holds p + 85 * b modulo 256, so each band meets
    // every value while the bands differ: pixel 255 is 255, 84, 169. Later pixels are random.
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<unsigned char>(k < 3 * 256 ? k / 3 + 85 * (k % 3) : random());
    std::vector<float> floats(bytes.size());
    // The reference floats come from the plain conversion and the plain kernel, so an error in a
    // vector path cannot appear on both sides.
    bytesToFloatsPlain(bytes.data(), floats.data(), floats.size());
    const HarrisRowKernels& plain = harrisRowKernels(SimdPath::plain);
    for (SimdPath path : testutil::supportedSimdPaths()) {
        // Widths count pixels, three bytes each. 801 and 803 leave remainders of 1 and 3 after
        // groups of 8, exercising the tail after a long run.
        for (int width : {0, 1, 7, 8, 9, 15, 16, 17, 256, 801, widest}) {
            std::vector<float> expected(width + 1), gray(width + 1, -1.0f);  // never empty: memcmp takes no null
            plain.gray(floats.data(), expected.data(), width);
            harrisRowKernels(path).grayFromBytes(bytes.data(), gray.data(), width);
            ASSERT_EQ(0, std::memcmp(expected.data(), gray.data(), sizeof(float) * width))
                << simdPathName(path) << ", width " << width;
            EXPECT_EQ(gray[width], -1.0f) << "nothing written past the row, " << simdPathName(path);
        }
    }
}

TEST(ImageRows, APictureReadsAsItsFloatImageAtEveryDepthAndRowPadding) {
    const int width = 37, height = 23;
    std::mt19937 random(5);
    for (int depth = 1; depth <= 4; ++depth) {
        for (int padding : {0, 3}) {
            // At depth 1 with padding 3 a row takes 40 bytes, of which 37 are pixels; a reader
            // that ignored the stride would drift by 3 bytes per row.
            const int stride = width * depth + padding;
            std::vector<unsigned char> bytes(static_cast<std::size_t>(stride) * height);
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<unsigned char>(k < 256 ? k : random());
            // The picture refers to the bytes without copying them, so the vector must outlive it.
            // A line size of 0 tells FLTK that rows are packed.
            Fl_RGB_Image picture(bytes.data(), width, height, depth, padding ? stride : 0);
            // Three bands at every depth: gray pictures are expanded and alpha gets no band of its
            // own.
            CFloat32Image image(width, height, 3);
            ASSERT_TRUE(convertFltkImage(&picture, image));
            const ImageRows rows(picture);
            ASSERT_EQ(rows.width(), width);
            ASSERT_EQ(rows.height(), height);
            ASSERT_EQ(rows.bands(), 3);
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(0, std::memcmp(rows.row(y), image.Row(y), sizeof(float) * 3 * width))
                    << "depth " << depth << ", padding " << padding << ", row " << y;
        }
    }
}

TEST(ImageRows, EveryDetectorFindsTheSameFeaturesInThePictureAsInItsFloatImage) {
    // Must precede the reads: without it FLTK's shared images do not recognise PPM.
    fl_register_images();
    const std::string path = testutil::repoData("coffee/img1.ppm");
    DetectionPicture picture;
    ASSERT_TRUE(readFeaturePicture(path.c_str(), picture));
    ASSERT_TRUE(picture.picture) << "a PPM file is decoded by the toolkit";
    CFloat32Image image;
    ASSERT_TRUE(readFeatureImage(path.c_str(), image));
    for (SimdPath simd : testutil::supportedSimdPaths()) {
        ScopedSimdPath onPath(simd);
        for (int type : {1, 2, 3}) {
            FeatureList fromRows, fromImage;
            ASSERT_TRUE(detectFeatures(picture.rows(), fromRows, type, false));
            ASSERT_TRUE(detectFeatures(image, fromImage, type, false));
            // Guards against an empty pass, where two lists without features would agree.
            ASSERT_GT(fromImage.size(), 10u) << "type " << type;
            ASSERT_EQ(fromRows.size(), fromImage.size()) << "type " << type << ", " << simdPathName(simd);
            for (std::size_t i = 0; i < fromImage.size(); ++i) {
                const Feature &a = fromRows[i], &b = fromImage[i];
                // Features are paired by index, so their order must match too. The descriptor
                // sizes are compared before memcmp, and && stops there on a mismatch, so it never
                // reads past the shorter one.
                ASSERT_TRUE(
                    a.x == b.x && a.y == b.y && a.id == b.id && a.type == b.type &&
                    std::memcmp(&a.orientation, &b.orientation, sizeof a.orientation) == 0 &&
                    a.descriptor.size() == b.descriptor.size() &&
                    std::memcmp(a.descriptor.data(), b.descriptor.data(), sizeof(double) * a.descriptor.size()) == 0)
                    << "type " << type << ", feature " << i << ", " << simdPathName(simd);
            }
        }
    }
}

}  // namespace
