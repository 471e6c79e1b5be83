// Image files into float RGB images, and float images back into TGA-ready byte images.
#include <gtest/gtest.h>

#include <FL/Fl_Image.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Shared_Image.H>

#include <string>
#include <vector>

#include "engine/pixels/prepare.h"
#include "imagelib/imagefile.h"
#include "testUtil.h"

using namespace features;

namespace {

// Reference pixels the tests compare against: rows packed without padding, so band b of pixel (x,
// y) is at (y * width + x) * bands + b. Everything below relies on this layout.
struct Picture {
    int width = 0, height = 0, bands = 0;
    std::vector<unsigned char> bytes;  // top row first, red first
};

// The fixtures' PPM and PGM files have a plain three-line header.
Picture readPnm(const std::string& path) {
    std::string content = testutil::readFile(path);
    Picture picture;
    // The second character of the magic number decides: P6 is binary colour, and anything else is
    // taken as one gray band.
    picture.bands = content[1] == '6' ? 3 : 1;
    size_t end = 0;
    // Each pass moves end just past the next newline, so after three lines it is the index of the
    // first pixel byte. A comment line in the header would leave it too early.
    for (int line = 0; line < 3; ++line) end = content.find('\n', end) + 1;
    // The offset 3 skips the magic number and its newline, leaving the width and height line.
    sscanf(content.c_str() + 3, "%d %d", &picture.width, &picture.height);
    picture.bytes.assign(content.begin() + end, content.end());
    return picture;
}

// An uncompressed TGA: 24-bit blue, green, red or 8-bit gray; bottom row first unless topFirst.
std::string tgaOf(const Picture& picture, bool topFirst) {
    // Header fields not set below stay zero, which means no ID text and no colour map, so pixels
    // follow directly after these 18 bytes.
    std::string file(18, '\0');
    file[2] = picture.bands == 1 ? 3 : 2;
    // Only the low byte of each 16-bit size is written, so width and height must stay below 256.
    file[12] = static_cast<char>(picture.width);
    file[14] = static_cast<char>(picture.height);
    file[16] = static_cast<char>(8 * picture.bands);
    file[17] = topFirst ? 0x20 : 0;
    for (int k = 0; k < picture.height; ++k) {
        // For a height of 4, the bottom-up file takes rows 3, 2, 1, 0.
        int y = topFirst ? k : picture.height - 1 - k;
        for (int x = 0; x < picture.width; ++x)
            for (int b = picture.bands - 1; b >= 0; --b)
                file += static_cast<char>(picture.bytes[(y * picture.width + x) * picture.bands + b]);
    }
    return file;
}

// A failed ASSERT leaves only this helper, so the calling test goes on with its next picture. The
// shape checks come first because the pixel loop indexes by the picture's size.
void expectImageIs(const Picture& picture, const CFloat32Image& image, const std::string& what) {
    ImageShape shape = image.Shape();
    ASSERT_EQ(picture.width, shape.width) << what;
    ASSERT_EQ(picture.height, shape.height) << what;
    ASSERT_EQ(3, shape.nBands) << what;
    CFloat32Image copy = image;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int b = 0; b < 3; ++b) {
                // A gray picture's single byte is the expected value for all three bands.
                int byte = picture.bytes[(y * picture.width + x) * picture.bands + (picture.bands == 1 ? 0 : b)];
                // The comparison is exact, so the loader must arrive at the same float as byte /
                // 255.0f.
                ASSERT_EQ(byte / 255.0f, copy.Sample(x, y, b)) << what << " at " << x << "," << y << " band " << b;
            }
}

class LoadFeatureImage : public ::testing::Test {
protected:
    // FLTK opens formats such as PNG and JPEG through handlers that have to be registered before
    // the first load.
    void SetUp() override { fl_register_images(); }
    // A refused load is recorded but does not stop the test; the image is still returned, and the
    // caller's shape check then judges it.
    CFloat32Image load(const std::string& path) {
        CFloat32Image image;
        EXPECT_TRUE(loadFeatureImage(path.c_str(), image)) << path;
        return image;
    }
    testutil::TempDir folder;
};

}  // namespace

// The PPM supplies the expected pixels for all five files. The two TGAs differ only in row order
// and the header bit announcing it, so a loader ignoring that bit fails on one of them. The alpha
// file must give the same colours, with no blending.
TEST_F(LoadFeatureImage, SameColourPictureInEveryFormat) {
    Picture picture = readPnm(testutil::testData("prepare/colour.ppm"));
    testutil::writeFile(folder.file("bottom-up.tga"), tgaOf(picture, false));
    testutil::writeFile(folder.file("top-down.tga"), tgaOf(picture, true));
    for (const std::string& path :
         {testutil::testData("prepare/colour.ppm"), testutil::testData("prepare/colour.png"),
          testutil::testData("prepare/colour-alpha.png"), folder.file("bottom-up.tga"), folder.file("top-down.tga")}) {
        expectImageIs(picture, load(path), path);
    }
}

// The JPEG is held to exact equality too, so a replacement fixture must decode to precisely the
// PGM's bytes.
TEST_F(LoadFeatureImage, GrayPicturesGetTheGrayValueInAllThreeBands) {
    Picture picture = readPnm(testutil::testData("prepare/gray.pgm"));
    testutil::writeFile(folder.file("gray.tga"), tgaOf(picture, false));
    for (const std::string& path : {testutil::testData("prepare/gray.pgm"), testutil::testData("prepare/gray.png"),
                                    testutil::testData("prepare/gray-alpha.png"),
                                    testutil::testData("prepare/gray.jpg"), folder.file("gray.tga")}) {
        expectImageIs(picture, load(path), path);
    }
}

TEST_F(LoadFeatureImage, RefusesPixmapsAndRaisesForUnreadableFiles) {
    CFloat32Image image;
    testing::internal::CaptureStdout();
    // An unsupported image kind is reported by a false return and a line on stdout, unlike the
    // cases below, which throw.
    EXPECT_FALSE(loadFeatureImage(testutil::testData("prepare/colour.gif").c_str(), image));
    EXPECT_EQ("couldn't convert image to RGB format\n", testing::internal::GetCapturedStdout());

    testutil::writeFile(folder.file("notes.txt"), "not a picture\n");
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {folder.file("missing.png"), "loadFeatureImage: could not open " + folder.file("missing.png")},
        {folder.file("missing.tga"), "loadFeatureImage: could not open " + folder.file("missing.tga")},
        {folder.file("notes.txt"), "ReadFile(" + folder.file("notes.txt") + "): file type not supported"},
    };
    for (const Case& c : cases) {
        // Returning at all, even with false, counts as a failure here; only a CError with the
        // exact message passes.
        try {
            loadFeatureImage(c.path.c_str(), image);
            ADD_FAILURE() << c.path << " was read";
        } catch (const CError& error) {
            EXPECT_EQ(c.message, error.message);
        }
    }
}

TEST(ConvertFltkImage, EveryDepthGivesRedGreenBlue) {
    // Two pixels: depth 1 gray; 2 gray, alpha; 3 rgb; 4 rgb, alpha.
    const unsigned char gray[] = {0, 128};
    // The alpha value 9 occurs in no colour band, so a wrong stride or alpha read as colour shows
    // up in the comparison.
    const unsigned char grayAlpha[] = {0, 9, 128, 9};
    const unsigned char rgb[] = {255, 128, 0, 1, 2, 3};
    const unsigned char rgba[] = {255, 128, 0, 9, 1, 2, 3, 9};
    const float g0[] = {0, 0, 0}, g1[] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f};
    const float c0[] = {1.0f, 128 / 255.0f, 0}, c1[] = {1 / 255.0f, 2 / 255.0f, 3 / 255.0f};
    struct Case {
        const unsigned char* data;
        int depth;
        const float *first, *second;
    };
    const Case cases[] = {{gray, 1, g0, g1}, {grayAlpha, 2, g0, g1}, {rgb, 3, c0, c1}, {rgba, 4, c0, c1}};
    for (const Case& c : cases) {
        // Fl_RGB_Image keeps a pointer to the caller's bytes, so the arrays must outlive it.
        Fl_RGB_Image fltkImage(c.data, 2, 1, c.depth);
        CFloat32Image image(2, 1, 3);
        ASSERT_TRUE(convertFltkImage(&fltkImage, image)) << c.depth;
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(c.first[b], image.Sample(0, 0, b)) << c.depth;
            EXPECT_EQ(c.second[b], image.Sample(1, 0, b)) << c.depth;
        }
    }
    CFloat32Image image(2, 1, 3);
    EXPECT_FALSE(convertFltkImage(nullptr, image));
    // The pixmap is 2 by 1 like the target image, so its refusal cannot come from a size mismatch.
    static const char* const xpm[] = {"2 1 1 1", "a c #ff0000", "aa"};
    Fl_Pixmap pixmap(xpm);
    EXPECT_FALSE(convertFltkImage(&pixmap, image));
}

TEST(ConvertFloatToByte, RoundsClampsFlipsRowsAndReversesBands) {
    // 0.5 scales to 127.5 and must round up to 128, while 0.998 scales to about 254.49 and must
    // stay at 254; truncating or always rounding up would fail one of them. Values outside 0 to 1
    // clamp to 0 or 255.
    const float values[] = {0.5f, 0.998f, -0.2f, 1.5f, 0.0f, 1.0f};
    const int expected[] = {128, 254, 0, 255, 0, 255};
    CFloat32Image gray(1, 6, 1);
    for (int y = 0; y < 6; ++y) gray.Sample(0, y, 0) = values[y];
    CUint8Image grayBytes(1, 6, 1);
    convertFloatToByte(gray, grayBytes);
    // Rows come out bottom first: the 0.5 put in row 0 is expected in row 5.
    for (int y = 0; y < 6; ++y) EXPECT_EQ(expected[y], grayBytes.Sample(0, 5 - y, 0)) << values[y];

    // With a single row the flip has no effect, so this isolates the band order: red's 0.5 ends up
    // as 128 in band 2. Checking column 1 also shows that columns are not mirrored.
    CFloat32Image colour(2, 1, 3);
    for (int b = 0; b < 3; ++b) colour.Sample(1, 0, b) = values[b];
    CUint8Image colourBytes(2, 1, 3);
    convertFloatToByte(colour, colourBytes);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(expected[b], colourBytes.Sample(1, 0, 2 - b));
}

TEST(ConvertByteToFloat, ColourTgaComesBackUnchanged) {
    testutil::TempDir folder;
    Picture picture = readPnm(testutil::testData("prepare/colour.ppm"));
    testutil::writeFile(folder.file("colour.tga"), tgaOf(picture, false));
    CUint8Image read;
    ReadFile(read, folder.file("colour.tga").c_str());
    // The 24-bit file is read into four bands, so the conversion to three has to skip the last
    // one.
    ASSERT_EQ(4, read.Shape().nBands);
    CFloat32Image image(picture.width, picture.height, 3);
    convertByteToFloat(read, image);
    expectImageIs(picture, image, "converted");

    CUint8Image back(picture.width, picture.height, 3);
    // Converting back restores the file's own order, bottom row and blue first, so the result can
    // be compared with the bytes as read, leaving out the fourth band.
    convertFloatToByte(image, back);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int b = 0; b < 3; ++b) ASSERT_EQ(read.Sample(x, y, b), back.Sample(x, y, b));
}
