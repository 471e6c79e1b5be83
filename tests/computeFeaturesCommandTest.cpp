// The computeFeatures command as a user runs it: arguments, files written, messages, status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "testUtil.h"

using namespace features;

namespace {

using testutil::runFeatures;

// Runs the features program in a temporary folder and compares its exit status, printed text and
// written files with exact expectations. The input is a picture built in memory: feature type 2
// finds the four corners of its square and type 1 its two dim pixels, so counts and positions are
// known beforehand. The fixture stores that picture as PPM and TGA before each test, and the
// feature files that runs write are read back through one small parser. Failing commands come from
// a table of arguments and messages, run once their broken inputs are in place.
const char kCouldNotLoad[] = "couldn't load query image\n";

// A 15 x 15 black picture with a white 5 x 5 square over columns and rows 5 to 9, plus a few
// pixels whose 8-bit sum the dummy detector picks.
std::string squareBytes(int bands) {
    std::string bytes;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            for (int b = 0; b < bands; ++b) {
                bool white = x >= 5 && x <= 9 && y >= 5 && y <= 9;
                // Only band 0 gets 101, so the bands add up to 101 however many there are, while a
                // white RGB pixel adds up to 765, which is 253 in 8 bits. Both pixels lie in row
                // 1, clear of the square.
                bool dummy = y == 1 && (x == 2 || x == 12) && b == 0;
                bytes += static_cast<char>(white ? 255 : dummy ? 101 : 0);
            }
    return bytes;
}

std::string squarePpm() { return "P6\n15 15\n255\n" + squareBytes(3); }

// The same picture as a 24-bit TGA: blue, green, red, bottom row first.
std::string squareTga() {
    // An 18-byte header that is zero except for the uncompressed true-colour type, the low bytes
    // of width and height, and the bits per pixel. The zero in the last byte means the rows run
    // from the bottom up, which the loop below has to match.
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = 15;
    file[14] = 15;
    file[16] = 24;
    std::string rgb = squareBytes(3);
    // The first pixel written is column 0 of row 14, at offset 14 * 15 * 3 = 630 in the RGB bytes,
    // and its bytes are taken from 632, 631, 630 in that order.
    for (int y = 14; y >= 0; --y)
        for (int x = 0; x < 15; ++x)
            for (int b = 2; b >= 0; --b) file += rgb[(y * 15 + x) * 3 + b];
    return file;
}

// Reads the numbers of a feature file: count, then per feature type, id, x, y and descriptor length.
struct FeatureHeader {
    int type, id, x, y, length;
};
std::vector<FeatureHeader> readFeatureFile(const std::string& path) {
    std::vector<FeatureHeader> features;
    std::istringstream in(testutil::readFile(path));
    int count = 0;
    in >> count;
    for (int i = 0; i < count && in; ++i) {
        FeatureHeader f;
        double orientation, value;
        in >> f.type >> f.id >> f.x >> f.y >> orientation >> f.length;
        for (int k = 0; k < f.length; ++k) in >> value;
        features.push_back(f);
    }
    // Fails when the file holds fewer numbers than its count and lengths promise, or no count.
    // Reaching the end right after the last number sets only eofbit, which still converts to true.
    EXPECT_TRUE(static_cast<bool>(in)) << path;
    return features;
}

class ComputeFeaturesCommand : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::writeFile(folder.file("square.ppm"), squarePpm());
        testutil::writeFile(folder.file("square.tga"), squareTga());
    }
    testutil::TempDir folder;
};

}  // namespace

TEST_F(ComputeFeaturesCommand, HarrisWritesFeaturesAndDiagnosticImages) {
    auto run = runFeatures({"computeFeatures", "square.ppm", "square.f", "2"}, folder.path());
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    std::vector<FeatureHeader> features = readFeatureFile(folder.file("square.f"));
    // Corner pixels in the order of the ids, row by row from the top, so the order in the file is
    // checked as well.
    const int expected[4][2] = {{5, 5}, {9, 5}, {5, 9}, {9, 9}};
    ASSERT_EQ(4u, features.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(2, features[i].type);
        EXPECT_EQ(i + 1, features[i].id);
        EXPECT_EQ(expected[i][0], features[i].x);
        EXPECT_EQ(expected[i][1], features[i].y);
        EXPECT_EQ(25, features[i].length);
    }
    EXPECT_EQ(18u + 15 * 15, testutil::readFile(folder.file("harris.tga")).size());
    EXPECT_EQ(18u + 15 * 15, testutil::readFile(folder.file("harrisMax.tga")).size());

    // The TGA reader's path gives the same float image, so the same file.
    auto tga = runFeatures({"computeFeatures", "square.tga", "square-tga.f", "2"}, folder.path());
    EXPECT_EQ(0, tga.status);
    EXPECT_EQ(testutil::readFile(folder.file("square.f")), testutil::readFile(folder.file("square-tga.f")));
}

TEST_F(ComputeFeaturesCommand, FeatureTypeArgument) {
    struct Case {
        std::vector<std::string> type;
        size_t count;
    };
    // With no type the result is that of type 1. An unknown number or a word is no error: the run
    // succeeds and writes a file with the count 0 alone.
    const Case cases[] = {{{}, 2}, {{"1"}, 2}, {{"7"}, 0}, {{"abc"}, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"computeFeatures", "square.ppm", "out.f"};
        args.insert(args.end(), c.type.begin(), c.type.end());
        auto run = runFeatures(args, folder.path());
        EXPECT_EQ(0, run.status);
        EXPECT_EQ("", run.out);
        std::vector<FeatureHeader> features = readFeatureFile(folder.file("out.f"));
        ASSERT_EQ(c.count, features.size());
        for (size_t i = 0; i < features.size(); ++i) {
            EXPECT_EQ(1, features[i].type);
            EXPECT_EQ(static_cast<int>(i + 1), features[i].id);
            EXPECT_EQ(1, features[i].y);
            EXPECT_EQ(1, features[i].length);
        }
        if (c.count == 0) {
            EXPECT_EQ("0\n", testutil::readFile(folder.file("out.f")));
        }
        EXPECT_FALSE(testutil::fileExists(folder.file("harris.tga")));
    }
}

TEST_F(ComputeFeaturesCommand, FailuresPrintOneLineEachAndReturnMinusOne) {
    mkdir(folder.file("dir").c_str(), 0755);
    const std::string usage =
        "usage: " + std::string(FEATURES_BIN) + " computeFeatures imagefile featurefile [featuretype]\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"computeFeatures", "square.ppm"}, usage},
        {{"computeFeatures", "square.ppm", "a.f", "2", "extra"}, usage},
        {{"computeFeatures", testutil::testData("prepare/colour.gif"), "a.f"},
         std::string("couldn't convert image to RGB format\n") + kCouldNotLoad},
        {{"computeFeatures", "missing.png", "a.f"},
         kCouldNotLoad},
        {{"computeFeatures", "square.f", "a.f"},
         kCouldNotLoad},
        {{"computeFeatures", "short.tga", "a.f"},
         kCouldNotLoad},
        {{"computeFeatures", "damaged.png", "a.f"},
         kCouldNotLoad},
        {{"computeFeatures", "damaged.jpg", "a.f"},
         kCouldNotLoad},
        {{"computeFeatures", "huge.ppm", "a.f"},
         kCouldNotLoad},
        {{"computeFeatures", "huge.jpg", "a.f"},
         kCouldNotLoad},
        // A pipe would keep the readers waiting for a writer: it is not read.
        {{"computeFeatures", "pipe.ppm", "a.f"}, kCouldNotLoad},
        {{"computeFeatures", "dir", "a.f"}, kCouldNotLoad},
        {{"computeFeatures", "square.ppm", "dir/no/a.f"},
         "couldn't write feature file dir/no/a.f: No such file or directory\n"},
    };
    ASSERT_EQ(mkfifo(folder.file("pipe.ppm").c_str(), 0600), 0);
    testutil::writeFile(folder.file("short.tga"), squareTga().substr(0, 10));
    testutil::writeFile(folder.file("square.f"), "0\n");
    testutil::writeFile(folder.file("damaged.png"),
                        testutil::readFile(testutil::testData("prepare/colour.png")).substr(0, 200));
    std::string jpeg = testutil::readFile(testutil::testData("prepare/gray.jpg"));
    testutil::writeFile(folder.file("damaged.jpg"), jpeg.substr(0, 100));
    // Declared sizes whose pixel arrays the toolkit would size with a wrapping int product.
    testutil::writeFile(folder.file("huge.ppm"), "P6\n# big\n40000 40000\n255\n" + squareBytes(3));
    // FF C0 marks a baseline frame header. After its two bytes come a two-byte length and one byte
    // of precision, so height and width start at offset 5; 9C40 is 40000 in hexadecimal.
    size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, frame);
    jpeg.replace(frame + 5, 4, "\x9C\x40\x9C\x40");
    testutil::writeFile(folder.file("huge.jpg"), jpeg);
    for (const Case& c : cases) {
        auto run = runFeatures(c.args, folder.path());
        // A return value of -1 reaches the caller as its low byte, 255.
        EXPECT_EQ(255, run.status) << c.args[1];
        EXPECT_EQ(c.out, run.out) << c.args[1];
        EXPECT_EQ("", run.err) << c.args[1];
        EXPECT_FALSE(testutil::fileExists(folder.file("a.f")));
    }

    // A diagnostic image that cannot be written: a folder stands in its way.
    mkdir(folder.file("harris.tga").c_str(), 0755);
    auto run = runFeatures({"computeFeatures", "square.ppm", "a.f", "2"}, folder.path());
    EXPECT_EQ(255, run.status);
    EXPECT_EQ("won't write harris.tga: it is not a regular file\n", run.out);
    // A run that cannot write its diagnostic image must not leave a feature file either.
    EXPECT_FALSE(testutil::fileExists(folder.file("a.f")));
}
