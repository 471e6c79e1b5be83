// TGA files written by another program (ImageMagick's convert) must read as the same picture
// that FLTK reads from a PNG of it. Skipped when convert is not installed.
#include <gtest/gtest.h>

#include <FL/Fl_PNG_Image.H>

#include <cstdlib>
#include <string>

#include "imagelib/imagefile.h"
#include "testUtil.h"

using namespace features;

namespace {

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

bool Convert(const std::string& args) { return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A picture with flat stretches that wrap from one row end into the next row's start (long
// run-length packets) beside noisy pixels (raw packets).
void WritePicture(const std::string& ppmPath, int w, int h) {
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    unsigned state = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool flat = x < 6 || x >= w - 9;
            for (int c = 0; c < 3; c++) {
                state = state * 1103515245u + 12345u;
                ppm += (char)(flat ? 40 + 70 * c : (state >> 16) & 255);
            }
        }
    testutil::writeFile(ppmPath, ppm);
}

}  // namespace

TEST(ForeignTga, ImageMagickFilesReadAsThePicture) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    testutil::TempDir dir;
    const int w = 37, h = 9;
    WritePicture(dir.file("p.ppm"), w, h);
    const std::string ppm = Quote(dir.file("p.ppm"));
    ASSERT_TRUE(Convert(ppm + " " + Quote(dir.file("rgb.png"))));
    ASSERT_TRUE(Convert(ppm + " -type Grayscale " + Quote(dir.file("gray.png"))));
    ASSERT_TRUE(Convert(ppm + " -alpha set -channel A -fx '(i+j)/64' +channel " + Quote(dir.file("rgba.png"))));

    const struct Case {
        // convert keeps rows in memory order and only labels them: -orient TopLeft marks the
        // top row first; a true bottom-left file needs -flip (the label stays bottom-left).
        const char* options;
        const char* png;  // the reference picture
        int bands;
        int typeByte;  // header byte 2 as written, to show which path was exercised
    } cases[] = {
        {"-type TrueColor -flip", "rgb.png", 4, 2},
        {"-type TrueColor -compress RLE -orient TopLeft", "rgb.png", 4, 10},
        {"-type Palette -flip", "rgb.png", 4, 1},
        {"-type Palette -compress RLE -orient TopLeft", "rgb.png", 4, 9},
        {"-type Grayscale -orient TopLeft", "gray.png", 1, 3},
        {"-type Grayscale -compress RLE -flip", "gray.png", 1, 11},
        {"-type TrueColorAlpha -compress RLE -flip", "rgba.png", 4, 10},
        {"-type TrueColorAlpha -orient TopLeft", "rgba.png", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string png = dir.file(c.png), tga = dir.file("out.tga");
        ASSERT_TRUE(Convert(Quote(png) + " " + c.options + " " + Quote(tga)));
        const std::string bytes = testutil::readFile(tga);
        EXPECT_EQ(bytes[2], c.typeByte);
        EXPECT_EQ((bytes[17] & 0x20) != 0, std::string(c.options).find("TopLeft") != std::string::npos);

        Fl_PNG_Image reference(png.c_str());
        ASSERT_EQ(reference.w(), w);
        ASSERT_EQ(reference.h(), h);
        const int d = reference.d();
        const unsigned char* ref = reinterpret_cast<const unsigned char*>(reference.data()[0]);

        CUint8Image im;
        ReadFile(im, tga.c_str());
        ASSERT_EQ(im.Shape(), ImageShape(w, h, c.bands));
        int mismatches = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // TGA rows start at the bottom and colours are blue, green, red; PNG the opposite.
                const unsigned char* r = ref + (y * w + x) * d;
                int expected[4] = {r[0], r[0], r[0], 255};
                if (d >= 3) expected[0] = r[2], expected[2] = r[0], expected[1] = r[1];
                if (d == 4 || d == 2) expected[3] = r[d - 1];
                for (int b = 0; b < c.bands; b++)
                    if (im.Sample(x, h - 1 - y, b) != expected[b] && mismatches++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " band " << b << ": "
                                      << +im.Sample(x, h - 1 - y, b) << " vs " << expected[b];
            }
    }
}
