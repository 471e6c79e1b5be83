// TGA files: every reading path, the error messages, hostile headers and round trips.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imagelib/imagefile.h"
#include "testUtil.h"

using namespace features;

namespace {

typedef std::vector<unsigned char> Bytes;

// The test tables fill these fields by position, so {0, 0, 2, 0, 0, 2, 1, 24, 0} is a type 2 file
// of 2 by 1 pixels at 24 bits. Moving or inserting a field silently changes the meaning of those
// rows.
struct Header {
    int idLength = 0, mapType = 0, type = 2, mapLength = 0, mapBits = 0;
    int width = 1, height = 1, depth = 24, descriptor = 0;
};

Bytes Tga(const Header& h, const Bytes& rest) {
    // 16-bit fields are stored low byte first: a width of 40000 is written as 0x40, 0x9C. The
    // zeros that are not taken from h are the index of the first map entry and the x and y origin.
    const unsigned char header[18] = {(unsigned char)h.idLength,
                                      (unsigned char)h.mapType,
                                      (unsigned char)h.type,
                                      0,
                                      0,
                                      (unsigned char)(h.mapLength & 255),
                                      (unsigned char)(h.mapLength >> 8),
                                      (unsigned char)h.mapBits,
                                      0,
                                      0,
                                      0,
                                      0,
                                      (unsigned char)(h.width & 255),
                                      (unsigned char)(h.width >> 8),
                                      (unsigned char)(h.height & 255),
                                      (unsigned char)(h.height >> 8),
                                      (unsigned char)h.depth,
                                      (unsigned char)h.descriptor};
    Bytes b(header, header + 18);
    for (unsigned char c : rest) b.push_back(c);
    return b;
}

std::string Put(const testutil::TempDir& dir, const Bytes& b, const char* name = "in.tga") {
    std::string path = dir.file(name);
    // Building the string from iterators keeps zero bytes, which would end a C string early.
    testutil::writeFile(path, std::string(b.begin(), b.end()));
    return path;
}

// The image's pixels, row by row, bands interleaved (no row padding).
Bytes Pixels(const CUint8Image& im) {
    // Going through Sample skips the row padding, so the result can be compared with a plain list
    // of bytes. Row 0 comes first.
    Bytes out;
    for (int y = 0; y < im.shape.height; y++)
        for (int x = 0; x < im.shape.width; x++)
            for (int b = 0; b < im.shape.nBands; b++) out.push_back(im.Sample(x, y, b));
    return out;
}

std::string ErrorOf(const std::string& path) {
    // Reads into an image of its own, so a caller that wants to see what a failed read leaves
    // behind has to read again into its own image.
    CUint8Image im;
    try {
        ReadFileTGA(im, path.c_str());
    } catch (const CError& e) {
        return e.message;
    }
    // Returned as text so that a file that is wrongly accepted fails the caller's comparison with
    // a readable message.
    return "no error";
}

}  // namespace

TEST(ReadTga, PixelPathsGiveTheStatedBands) {
    testutil::TempDir dir;
    // In the run-length cases the top bit of a packet byte marks a run and the low seven bits hold
    // the count minus one: 0x82 repeats the next pixel 3 times, 0x81 twice, while 0x01 is followed
    // by 2 separate pixels and 0x00 by one.
    const struct Case {
        const char* what;
        // Row 0 of the image is the bottom row. With bit 0x20 set in the descriptor the file
        // starts at the top, so rows 1, 2, 3 arrive as 3, 2, 1. 0x08 leaves the order alone.
        Header h;
        // What follows the header, in file order: ID bytes, then the colour map at 3 bytes an
        // entry, then pixels or packets. In the gray-ramp case the first nine bytes are the map
        // and 2, 0, 1 are the indices.
        Bytes data;
        ImageShape shape;
        // Bands keep the byte order of the file, and 24-bit pixels gain an alpha of 255. A map
        // whose entry i is the gray value i gives a one-band image holding the indices themselves,
        // while other maps are looked up and give four bands.
        Bytes pixels;
    } cases[] = {
        {"24-bit true colour",
         {0, 0, 2, 0, 0, 2, 1, 24, 0},
         {1, 2, 3, 4, 5, 6},
         ImageShape(2, 1, 4),
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"32-bit true colour",
         {0, 0, 2, 0, 0, 1, 2, 32, 0},
         {1, 2, 3, 4, 5, 6, 7, 8},
         ImageShape(1, 2, 4),
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"8-bit gray", {0, 0, 3, 0, 0, 3, 1, 8, 0}, {9, 8, 7}, ImageShape(3, 1, 1), {9, 8, 7}},
        {"run of three", {0, 0, 11, 0, 0, 3, 1, 8, 0}, {0x82, 42}, ImageShape(3, 1, 1), {42, 42, 42}},
        {"raw packet of two", {0, 0, 11, 0, 0, 2, 1, 8, 0}, {0x01, 5, 6}, ImageShape(2, 1, 1), {5, 6}},
        // One run of 3 covers row 0 and the first pixel of row 1; a raw packet ends row 1.
        {"packets cross rows",
         {0, 0, 10, 0, 0, 2, 2, 24, 0},
         {0x82, 1, 2, 3, 0x00, 7, 8, 9},
         ImageShape(2, 2, 4),
         {1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 7, 8, 9, 255}},
        {"run-length 32-bit",
         {0, 0, 10, 0, 0, 2, 1, 32, 0},
         {0x81, 1, 2, 3, 4},
         ImageShape(2, 1, 4),
         {1, 2, 3, 4, 1, 2, 3, 4}},
        {"top row first", {0, 0, 3, 0, 0, 1, 3, 8, 0x20}, {1, 2, 3}, ImageShape(1, 3, 1), {3, 2, 1}},
        {"bottom row first", {0, 0, 3, 0, 0, 1, 3, 8, 0x08}, {1, 2, 3}, ImageShape(1, 3, 1), {1, 2, 3}},
        {"ID bytes skipped", {3, 0, 3, 0, 0, 1, 1, 8, 0}, {0xEE, 0xEE, 0xEE, 17}, ImageShape(1, 1, 1), {17}},
        {"gray-ramp map",
         {0, 1, 1, 3, 24, 3, 1, 8, 0},
         {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 0, 1},
         ImageShape(3, 1, 1),
         {2, 0, 1}},
        {"empty map is a ramp, RLE", {0, 1, 9, 0, 24, 1, 1, 8, 0}, {0x00, 200}, ImageShape(1, 1, 1), {200}},
        // Index 2 is beyond the map's length: black, opaque.
        {"colour map",
         {0, 1, 1, 2, 24, 3, 1, 8, 0},
         {10, 20, 30, 40, 50, 60, 1, 0, 2},
         ImageShape(3, 1, 4),
         {40, 50, 60, 255, 10, 20, 30, 255, 0, 0, 0, 255}},
        {"1-byte colour without a map",
         {0, 0, 2, 0, 0, 2, 1, 8, 0},
         {200, 7},
         ImageShape(2, 1, 4),
         {0, 0, 0, 255, 0, 0, 0, 255}},
        {"16-bit wide fields",
         {0, 0, 3, 0, 0, 40000, 1, 8, 0},
         Bytes(40000, 3),
         ImageShape(40000, 1, 1),
         Bytes(40000, 3)},
        {"no pixels", {0, 0, 2, 0, 0, 0, 5, 24, 0}, {}, ImageShape(0, 5, 4), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Put(dir, Tga(c.h, c.data));
        CUint8Image im;
        ReadFileTGA(im, path.c_str());
        EXPECT_EQ(im.Shape(), c.shape);
        EXPECT_TRUE(Pixels(im) == c.pixels);
    }
    // A full 256-entry ramp still counts as gray.
    Bytes ramp;
    // 256 entries are the most a one-byte index can reach, and the first map length with a bit in
    // its high byte.
    for (int i = 0; i < 256; i++) ramp.insert(ramp.end(), {(unsigned char)i, (unsigned char)i, (unsigned char)i});
    ramp.push_back(255);
    CUint8Image im;
    ReadFileTGA(im, Put(dir, Tga({0, 1, 1, 256, 24, 1, 1, 8, 0}, ramp)).c_str());
    EXPECT_EQ(im.Shape(), ImageShape(1, 1, 1));
    EXPECT_EQ(im.Sample(0, 0, 0), 255);
}

TEST(ReadTga, ErrorMessages) {
    testutil::TempDir dir;
    // Put writes each case under this same name, so the expected messages can be built before any
    // of the files exist.
    const std::string p = dir.file("in.tga");
    const struct Case {
        const char* what;
        // The short files miss by a known amount: the map needs 4 * 3 = 12 bytes and has 11, the
        // gray rows need 2 * 10 = 20 and have 8, the colour pixels need 60 and have 24. In the
        // packet case 0x81 yields 2 of 4 pixels before the data ends, and the last run lacks the
        // third byte of its pixel.
        Bytes file;
        // Whether the path appears depends on the step that fails: gray rows that run short name
        // the file, while 24-bit pixels and packets that run short do not. Both texts are compared
        // in full.
        std::string message;
    } cases[] = {
        {"short header", Bytes(17, 0), "ReadFileTGA(" + p + "): file is too short"},
        {"short ID", Tga({5, 0, 3, 0, 0, 1, 1, 8, 0}, {1, 2}), "ReadFileTGA(" + p + "): file is too short"},
        {"16-bit map", Tga({0, 1, 1, 1, 16, 1, 1, 8, 0}, {0, 0, 0}),
         "ReadFileTGA(" + p + "): only 24-bit colormap currently supported"},
        {"32-bit map", Tga({0, 1, 1, 1, 32, 1, 1, 8, 0}, {0, 0, 0, 0}),
         "ReadFileTGA(" + p + "): only 24-bit colormap currently supported"},
        {"257 entries", Tga({0, 1, 1, 257, 24, 1, 1, 8, 0}, Bytes(772, 0)),
         "ReadFileTGA(" + p + "): colormap is too large"},
        {"short map", Tga({0, 1, 1, 4, 24, 1, 1, 8, 0}, Bytes(11, 0)),
         "ReadFileTGA(" + p + "): could not read the colormap"},
        {"16-bit gray", Tga({0, 0, 3, 0, 0, 1, 1, 16, 0}, {0, 0}),
         "ReadFileTGA(" + p + "): unhandled pixel depth or # of bands"},
        {"16-bit colour", Tga({0, 0, 2, 0, 0, 1, 1, 16, 0}, {0, 0}),
         "ReadFileTGA(" + p + "): unhandled pixel depth or # of bands"},
        {"48-bit colour", Tga({0, 0, 2, 0, 0, 1, 1, 48, 0}, Bytes(6, 0)),
         "ReadFileTGA: only support pixels up to 4 bytes long"},
        {"direct rows short", Tga({0, 0, 3, 0, 0, 2, 10, 8, 0}, Bytes(8, 1)),
         "ReadFileTGA(" + p + "): file is too short"},
        {"pixels short", Tga({0, 0, 2, 0, 0, 2, 10, 24, 0}, Bytes(24, 1)), "ReadFileTGA: file is too short"},
        {"packet byte missing", Tga({0, 0, 11, 0, 0, 4, 1, 8, 0}, {0x81, 1}), "ReadFileTGA: file is too short"},
        {"run pixel missing", Tga({0, 0, 10, 0, 0, 4, 1, 24, 0}, {0x83, 1, 2}), "ReadFileTGA: file is too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(dir, c.file);
        EXPECT_EQ(ErrorOf(p), c.message);
    }
    EXPECT_EQ(ErrorOf(dir.file("missing.tga")), "ReadFileTGA: could not open " + dir.file("missing.tga"));
}

TEST(ReadTga, TruncatedFileFillsTheRowsItHolds) {
    testutil::TempDir dir;
    Bytes rows;
    // Four of the ten rows the header promises, with two pixels each: y and y + 10.
    for (int y = 0; y < 4; y++) rows.insert(rows.end(), {(unsigned char)y, (unsigned char)(y + 10)});
    std::string path = Put(dir, Tga({0, 0, 3, 0, 0, 2, 10, 8, 0}, rows));
    CUint8Image im;
    EXPECT_EQ(ErrorOf(path), "ReadFileTGA(" + path + "): file is too short");
    // ErrorOf read into its own image, so the file is read once more to see the pixels that
    // arrived before the error.
    try {
        ReadFileTGA(im, path.c_str());
    } catch (const CError&) {
    }
    // The image has already taken the shape from the header when the read fails. Rows 4 to 9 are
    // not checked, as the file has no data for them.
    ASSERT_EQ(im.Shape(), ImageShape(2, 10, 1));
    for (int y = 0; y < 4; y++) EXPECT_EQ(im.Sample(1, y, 0), y + 10);
}

TEST(ReadTga, HostileHeadersFailBeforeAllocating) {
    testutil::TempDir dir;
    // 65535 by 65535 at 4 bytes is about 17 GB, claimed by a file of 18 + 82 = 100 bytes. The read
    // has to fail by comparing the claim with the data, not by trying to get the memory.
    const struct Case {
        Header h;
        const char* message;  // %s for the path
    } cases[] = {
        {{0, 0, 2, 0, 0, 65535, 65535, 32, 0}, "ReadFileTGA(%s): file is too short"},
        {{0, 0, 2, 0, 0, 65535, 65535, 24, 0}, "ReadFileTGA: file is too short"},
        {{0, 0, 10, 0, 0, 65535, 65535, 32, 0}, "ReadFileTGA: file is too short"},
        {{0, 0, 3, 0, 0, 65535, 65535, 8, 0}, "ReadFileTGA(%s): file is too short"},
        {{0, 0, 2, 0, 0, 65535, 65535, 16, 0}, "ReadFileTGA: file is too short"},
        {{0, 0, 2, 0, 0, 65535, 65535, 64, 0}, "ReadFileTGA: only support pixels up to 4 bytes long"},
    };
    for (const Case& c : cases) {
        std::string path = Put(dir, Tga(c.h, Bytes(82, 7)));  // a 100-byte file
        // Starts with a shape and memory of its own, so a reshape before the error would show. The
        // truncated 2x10 file above, by contrast, does reshape its image.
        CUint8Image im(3, 3, 1);
        unsigned char* before = im.firstPixel;
        // CError serves as the formatter. Messages without %s ignore the extra argument, as printf
        // does.
        std::string expected = CError(c.message, path.c_str()).message;
        EXPECT_EQ(ErrorOf(path), expected);
        try {
            ReadFileTGA(im, path.c_str());
        } catch (const CError&) {
        }
        EXPECT_EQ(im.Shape(), ImageShape(3, 3, 1));  // untouched
        EXPECT_EQ(im.firstPixel, before);
    }
}

TEST(ReadTga, ImageOfTheFileShapeIsOverwrittenInPlace) {
    testutil::TempDir dir;
    std::string path = Put(dir, Tga({0, 0, 3, 0, 0, 2, 1, 8, 0}, {4, 5}));
    CUint8Image im(2, 1, 1);
    CUint8Image sharer = im;
    // The shape already matches, so the pixels are written into the existing buffer, and an image
    // that shares it changes as well.
    ReadFileTGA(im, path.c_str());
    EXPECT_EQ(sharer.Sample(1, 0, 0), 5);
}

TEST(ReadFile, ExtensionAndElementTypeRules) {
    testutil::TempDir dir;
    std::string good = Put(dir, Tga({0, 0, 3, 0, 0, 1, 1, 8, 0}, {66}));
    // The match is exact and case-sensitive, and it looks at the end of the name. Each of these
    // files holds a valid TGA image, so the name alone causes the refusal.
    for (std::string name : {dir.file("a.TGA"), dir.file("noextension"), dir.file("a.tga.gz"), dir.file("a.tgax")}) {
        // Put adds the folder itself, so the folder's path and the separator after it are cut from
        // the full name.
        Put(dir, Tga({0, 0, 3, 0, 0, 1, 1, 8, 0}, {66}), name.substr(dir.path().size() + 1).c_str());
        CUint8Image im;
        try {
            ReadFile(im, name.c_str());
            ADD_FAILURE() << name;
        } catch (const CError& e) {
            EXPECT_EQ(std::string(e.message), "ReadFile(" + name + "): file type not supported");
        }
    }
    CFloat32Image f;
    try {
        // The file does not exist, yet the error is about the element type: that check comes
        // before the file is opened.
        ReadFile(f, dir.file("absent.tga").c_str());
        ADD_FAILURE();
    } catch (const CError& e) {
        EXPECT_EQ(std::string(e.message),
                  "ReadFile(" + dir.file("absent.tga") + "): haven't implemented conversions yet");
    }
    // An image without a type does not need a conversion and takes on UInt8 from the file.
    CImage untyped;
    ReadFile(untyped, good.c_str());
    EXPECT_EQ(untyped.PixelType(), PixelTypeId::UInt8);
    EXPECT_EQ(untyped.Shape(), ImageShape(1, 1, 1));
    EXPECT_EQ(*untyped.PixelPointer(0, 0, 0), 66);
}

TEST(WriteTga, RoundTripsAndHeader) {
    testutil::TempDir dir;
    for (int bands : {1, 3, 4}) {
        SCOPED_TRACE(bands);
        // At a width of 5 the rows hold 5, 15 or 20 pixel bytes and take 8, 16 or 24 in memory, so
        // padding is present for each band count.
        CUint8Image im(5, 3, bands);  // rows carry padding that must not be written
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++)
                for (int b = 0; b < bands; b++) im.Sample(x, y, b) = (unsigned char)(50 * b + 7 * y + x);
        std::string path = dir.file("out.tga");
        WriteFile(im, path.c_str());
        std::string bytes = testutil::readFile(path);
        // 18 header bytes plus 5 * 3 pixels of one byte per band. A writer that copied whole rows
        // would produce 18 + 24 for one band instead of 33.
        ASSERT_EQ(bytes.size(), 18u + 15u * bands);
        // Type 3 is uncompressed gray and type 2 uncompressed true colour.
        EXPECT_EQ(bytes[2], bands == 1 ? 3 : 2);
        EXPECT_EQ((unsigned char)bytes[16], 8 * bands);
        // Descriptor 0 says that the bottom row comes first, which matches row 0 being the bottom
        // row when the file is read back.
        EXPECT_EQ(bytes[17], 0);
        EXPECT_EQ(bytes[12], 5);
        EXPECT_EQ(bytes[14], 3);
        CUint8Image back;
        ReadFile(back, path.c_str());
        // Three bands do not come back as three: the reader adds an alpha band to 24-bit pixels,
        // checked below as 255.
        ASSERT_EQ(back.Shape(), ImageShape(5, 3, bands == 1 ? 1 : 4));
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                for (int b = 0; b < bands; b++) EXPECT_EQ(back.Sample(x, y, b), im.Sample(x, y, b));
                if (bands == 3) {
                    EXPECT_EQ(back.Sample(x, y, 3), 255);
                }
            }
    }
}

TEST(WriteTga, Refusals) {
    testutil::TempDir dir;
    const std::string p = dir.file("out.tga");
    const struct Case {
        const char* what;
        // The lambdas refer to dir and p by reference, so both have to be declared before the
        // table and outlive it.
        std::function<void()> write;
        // The width field has 16 bits, so 65535 is the largest width that fits and 65536 is the
        // first to be refused. The last case fails at opening, since the folder "none" does not
        // exist.
        std::string message;
    } cases[] = {
        {"2 bands", [&] { WriteFileTGA(CUint8Image(2, 2, 2), p.c_str()); },
         "WriteFileTGA(" + p + "): can only write 1, 3, or 4 bands"},
        {"too wide", [&] { WriteFileTGA(CUint8Image(65536, 1, 1), p.c_str()); },
         "WriteFileTGA(" + p + "): image is too large for a TGA file"},
        {"float", [&] { WriteFile(CFloat32Image(2, 2, 1), p.c_str()); },
         "WriteFile(" + p + "): can only write 8-bit images"},
        {"untyped", [&] { WriteFile(CImage(), p.c_str()); }, "WriteFile(" + p + "): can only write 8-bit images"},
        {"extension", [&] { WriteFile(CUint8Image(1, 1, 1), dir.file("out.png").c_str()); },
         "WriteFile(" + dir.file("out.png") + "): file type not supported"},
        {"no folder", [&] { WriteFile(CUint8Image(1, 1, 1), dir.file("none/out.tga").c_str()); },
         "WriteFileTGA: could not open " + dir.file("none/out.tga")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.write();
            ADD_FAILURE();
        } catch (const CError& e) {
            EXPECT_EQ(std::string(e.message), c.message);
        }
        // A refusal has to come before the output file is created, so that a rejected image does
        // not leave an empty or partial file behind.
        EXPECT_FALSE(testutil::fileExists(p));
    }
}
