// JPEG pictures: read back close to what was drawn, the same bytes on every write, and a failure
// that names its reason and leaves the old file.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <cstdlib>

#include "pictures/jpegWriter.h"
#include "pictures/rgbImage.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

// Smooth gradients and one saturated block, as a shrunk photograph with match lines looks.
RgbImage testPicture() {
    RgbImage image(61, 37);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(4 * x);
            p[1] = static_cast<uint8_t>(6 * y);
            p[2] = static_cast<uint8_t>(x >= 20 && x < 36 && y >= 10 && y < 26 ? 255 : 40);
        }
    return image;
}

TEST(JpegWriter, ReadsBackCloseAndRepeatsItsBytes) {
    fl_register_images();
    TempDir dir;
    const RgbImage picture = testPicture();
    std::string problem;
    ASSERT_TRUE(saveJpeg(dir.file("a.jpg"), picture, kReportJpegQuality, problem)) << problem;
    ASSERT_TRUE(saveJpeg(dir.file("b.jpg"), picture, kReportJpegQuality, problem)) << problem;
    EXPECT_EQ(testutil::readFile(dir.file("a.jpg")), testutil::readFile(dir.file("b.jpg")));
    EXPECT_EQ(testutil::readFile(dir.file("a.jpg")).substr(0, 3), "\xff\xd8\xff");

    RgbImage back;
    ASSERT_TRUE(loadRgbImage(dir.file("a.jpg"), back));
    ASSERT_EQ(back.width, picture.width);
    ASSERT_EQ(back.height, picture.height);
    double total = 0;
    for (std::size_t k = 0; k < picture.pixels.size(); ++k) total += std::abs(back.pixels[k] - picture.pixels[k]);
    EXPECT_LT(total / static_cast<double>(picture.pixels.size()), 4.0);
}

TEST(JpegWriter, FailureKeepsTheOldFileAndSaysWhy) {
    TempDir dir;
    std::string problem;
    EXPECT_FALSE(saveJpeg(dir.file("missing/a.jpg"), testPicture(), kReportJpegQuality, problem));
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;

    testutil::writeFile(dir.file("old.jpg"), "old");
    problem.clear();
    EXPECT_FALSE(saveJpeg(dir.file("old.jpg"), RgbImage(), kReportJpegQuality, problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(testutil::readFile(dir.file("old.jpg")), "old");
}

}  // namespace
