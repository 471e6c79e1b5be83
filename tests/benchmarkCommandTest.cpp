// The benchmark command end to end on a small generated test set whose errors are known, on its
// failures, and on the Oxford sequences when they are present.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/evaluate/datasetLayout.h"
#include "engine/evaluate/featureSources.h"
#include "engine/evaluate/sequenceEvaluation.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::runFeatures;

const std::string kBanner = "\nMatching features.......\n";

struct Rgb {
    unsigned char r, g, b;
};

// Black 80 x 60 picture with two 5 x 5 squares: A at (ax, ay) in white, B at (bx, by) in b.
std::string twoSquaresPpm(int ax, int ay, int bx, int by, Rgb b) {
    const int width = 80, height = 60;
    std::string pixels(static_cast<size_t>(width) * height * 3, '\0');
    auto square = [&](int x0, int y0, Rgb c) {
        for (int y = y0; y < y0 + 5; ++y)
            for (int x = x0; x < x0 + 5; ++x) {
                size_t at = (static_cast<size_t>(y) * width + x) * 3;
                pixels[at] = static_cast<char>(c.r);
                pixels[at + 1] = static_cast<char>(c.g);
                pixels[at + 2] = static_cast<char>(c.b);
            }
    };
    square(ax, ay, {255, 255, 255});
    square(bx, by, b);
    return "P6\n80 60\n255\n" + pixels;
}

// Image j is image 1 shifted by (2(j - 1), j - 1), and H1toj says so; but square B also moves
// 10 pixels further down, so its four Harris corners land exactly 10 pixels from where the
// homography sends them while A's four land exactly. Every pair's mean error is thus 5.
// B is brightened a lot in image 2 and by one red level in images 3 to 6, so B's (incorrect)
// matches score above A's (correct, score 0): image 2's curve has area 1, and the later curves,
// swept up to image 2's much larger score, accept everything at the first step above 0: area 0.5.
// Names are the prefix followed by img1.ppm, H1to2p and so on.
void writeShiftedSet(const std::string& prefix) {
    testutil::writeFile(prefix + "img1.ppm", twoSquaresPpm(15, 15, 40, 15, {128, 128, 128}));
    for (int j = 2; j <= 6; ++j) {
        int tx = 2 * (j - 1), ty = j - 1;
        Rgb b = j == 2 ? Rgb{228, 228, 228} : Rgb{129, 128, 128};
        testutil::writeFile(prefix + "img" + std::to_string(j) + ".ppm",
                            twoSquaresPpm(15 + tx, 15 + ty, 40 + tx, 15 + ty + 10, b));
        testutil::writeFile(prefix + "H1to" + std::to_string(j) + "p",
                            "1 0 " + std::to_string(tx) + "\n0 1 " + std::to_string(ty) + "\n0 0 1\n");
    }
}

std::string computingLines(int upTo) {
    std::string text;
    for (int i = 1; i <= upTo; ++i) text += "computing features for image " + std::to_string(i) + "\n";
    return text;
}

std::string pairLines(int upTo) {
    std::string text;
    for (int j = 2; j <= upTo; ++j) text += "matching image 1 with image " + std::to_string(j) + "\n" + kBanner;
    return text;
}

// Splits the output into the progress lines and the two printed averages.
bool splitAverages(const std::string& out, std::string& progress, std::string& error, std::string& auc) {
    const std::string errorLabel = "\naverage error: ", aucLabel = " pixels\n\naverage AUC: ";
    size_t e = out.rfind(errorLabel), a = out.rfind(aucLabel);
    if (e == std::string::npos || a == std::string::npos || a < e || out.back() != '\n') return false;
    progress = out.substr(0, e);
    error = out.substr(e + errorLabel.size(), a - e - errorLabel.size());
    auc = out.substr(a + aucLabel.size(), out.size() - 1 - a - aucLabel.size());
    return true;
}

bool isNanText(const std::string& text) { return text == "nan" || text == "-nan"; }

class BenchmarkCommand : public ::testing::Test {
protected:
    void SetUp() override {
        setDir = work.file("set");
        std::filesystem::create_directory(setDir);
        writeShiftedSet(setDir + "/");
    }
    testutil::TempDir work;
    std::string setDir;
};

TEST_F(BenchmarkCommand, KnownErrorsOnAShiftedSet) {
    const std::string expected =
        computingLines(6) + pairLines(6) + "\naverage error: 5.000000 pixels\n\naverage AUC: 0.600000\n";
    for (const char* matchType : {"1", "2"}) {
        for (const std::string& dirArg : {setDir, setDir + "/"}) {
            std::remove(work.file("harris.tga").c_str());
            testutil::RunResult r = runFeatures({"benchmark", dirArg, "2", matchType}, work.path());
            EXPECT_EQ(r.out, expected) << "match type " << matchType << ", " << dirArg;
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // Harris writes its diagnostics into the current folder.
            EXPECT_TRUE(testutil::fileExists(work.file("harris.tga")));
            EXPECT_TRUE(testutil::fileExists(work.file("harrisMax.tga")));
        }
    }
    // An empty folder name is the current folder.
    testutil::RunResult r = runFeatures({"benchmark", "", "2", "1"}, setDir);
    EXPECT_EQ(r.out, expected);
    // A name ending in a backslash gets no slash added: here the files' own names begin with
    // "set\" in the work folder.
    writeShiftedSet(work.file("set\\"));
    r = runFeatures({"benchmark", work.file("set\\"), "2", "1"}, work.path());
    EXPECT_EQ(r.out, expected);
}

TEST_F(BenchmarkCommand, WrongArgumentCountPrintsUsage) {
    const std::string usage = "usage: " + std::string(FEATURES_BIN) + " benchmark imagedir [featuretype matchtype]\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"benchmark"}, {"benchmark", setDir, "2"}, {"benchmark", setDir, "2", "1", "x"}}) {
        testutil::RunResult r = runFeatures(args, work.path());
        EXPECT_EQ(r.out, usage) << args.size();
        EXPECT_EQ(r.status, 255);
    }
}

TEST_F(BenchmarkCommand, FailuresStopAtOnce) {
    struct Case {
        const char* name;
        std::string removed, replacedName, replacement;
        std::vector<std::string> args;
        std::string out;
    };
    const std::string matchFailed = "matching failed, probably due to invalid match type\n";
    const Case cases[] = {
        {"missing img4.ppm", "img4.ppm", "", "", {"2", "1"}, computingLines(3) + "couldn't load image 4\n"},
        {"image that is no picture",
         "",
         "img2.ppm",
         "not a picture",
         {"1", "1"},
         computingLines(1) + "couldn't load image 2\n"},
        {"picture that is not one array (GIF)",
         "",
         "img2.ppm",
         testutil::readFile(testutil::testData("prepare/colour.gif")),
         {"1", "1"},
         computingLines(1) + "couldn't convert image 2 to RGB format\n"},
        {"missing H1to4p",
         "H1to4p",
         "",
         "",
         {"2", "1"},
         computingLines(6) + pairLines(3) + "couldn't open homography file " + setDir + "/H1to4p\n"},
        {"short H1to3p",
         "",
         "H1to3p",
         "1 0 0 0 1 0 0 0",
         {"1", "1"},
         computingLines(6) + pairLines(2) + "couldn't read nine numbers from homography file " + setDir + "/H1to3p\n"},
        {"match type 3",
         "",
         "",
         "",
         {"1", "3"},
         computingLines(6) + "matching image 1 with image 2\n" + kBanner + matchFailed},
    };
    // The Harris images of a run that stops at a missing view are those of the view before it,
    // as computeFeatures writes them, whatever was written before the view was found missing.
    const std::string alone = work.file("alone");
    std::filesystem::create_directory(alone);
    ASSERT_EQ(runFeatures({"computeFeatures", setDir + "/img3.ppm", "img3.f", "2"}, alone).status, 0);
    const std::string view3Strength = testutil::readFile(alone + "/harris.tga");
    const std::string view3Maxima = testutil::readFile(alone + "/harrisMax.tga");
    for (const char* threads : {"1", "2", "7"}) {
        setenv("FEATURES_THREADS", threads, 1);
        for (const Case& c : cases) {
            writeShiftedSet(setDir + "/");
            if (!c.removed.empty()) std::remove((setDir + "/" + c.removed).c_str());
            if (!c.replacedName.empty()) testutil::writeFile(setDir + "/" + c.replacedName, c.replacement);
            for (const std::string& dirArg : {setDir, setDir + "/"}) {
                std::vector<std::string> args = {"benchmark", dirArg};
                args.insert(args.end(), c.args.begin(), c.args.end());
                testutil::RunResult r = runFeatures(args, work.path());
                EXPECT_EQ(r.out, c.out) << c.name << ", " << dirArg << ", threads " << threads;
                EXPECT_EQ(r.status, 255) << c.name;
                EXPECT_EQ(r.err, "");
            }
            if (c.removed == "img4.ppm") {
                EXPECT_EQ(testutil::readFile(work.file("harris.tga")), view3Strength) << "threads " << threads;
                EXPECT_EQ(testutil::readFile(work.file("harrisMax.tga")), view3Maxima) << "threads " << threads;
            }
        }
    }
    unsetenv("FEATURES_THREADS");
    // Nothing written along the way is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST_F(BenchmarkCommand, UnwritableDiagnosticImageIsReported) {
    // A folder in the way of harris.tga: refused before anything is computed.
    std::filesystem::create_directory(work.file("harris.tga"));
    testutil::RunResult r = runFeatures({"benchmark", setDir, "2", "1"}, work.path());
    EXPECT_EQ(r.out, "won't write harris.tga: it is not a regular file\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
}

TEST_F(BenchmarkCommand, UnknownFeatureTypeAveragesNothing) {
    // Every list stays empty, so both averages are 0 / 0.
    testutil::RunResult r = runFeatures({"benchmark", setDir, "5", "1"}, work.path());
    std::string progress, error, auc;
    ASSERT_TRUE(splitAverages(r.out, progress, error, auc)) << r.out;
    EXPECT_EQ(progress, computingLines(6) + pairLines(6));
    EXPECT_TRUE(isNanText(error)) << error;
    EXPECT_TRUE(isNanText(auc)) << auc;
    EXPECT_EQ(r.status, 0);
}

// benchmark runs on the engine's sequence evaluation: its average error is that of evaluate's
// pairs, whatever the thread count.
TEST(BenchmarkOnCoffee, AverageErrorIsTheEvaluationsOne) {
    Sequence coffee;
    ASSERT_TRUE(readSequenceFolder(testutil::repoData("coffee"), "coffee", coffee));
    FeatureSource harris;
    std::string problem;
    ASSERT_TRUE(parseFeatureSource("harris", harris, problem));
    for (int matchType : {1, 2}) {
        MeasureSettings settings;
        settings.matchType = matchType;
        const std::vector<SequenceRun> runs = evaluateSequences({harris}, {coffee}, settings, 2, {});
        ASSERT_EQ(runs[0].problem, "");
        ASSERT_EQ(runs[0].pairs.size(), 5u);
        double errorSum = 0.0;
        for (const PairMeasures& pair : runs[0].pairs) errorSum += pair.meanError;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", errorSum / 5.0);
        for (const char* threads : {"1", "3"}) {
            setenv("FEATURES_THREADS", threads, 1);
            testutil::TempDir work;
            testutil::RunResult r =
                runFeatures({"benchmark", testutil::repoData("coffee"), "2", std::to_string(matchType)}, work.path());
            std::string progress, error, auc;
            ASSERT_TRUE(splitAverages(r.out, progress, error, auc)) << r.out;
            EXPECT_EQ(progress, computingLines(6) + pairLines(6));
            EXPECT_EQ(error, expected) << "match type " << matchType << ", threads " << threads;
            EXPECT_EQ(r.status, 0);
        }
        unsetenv("FEATURES_THREADS");
    }
}

// The Oxford graf and boat sequences, when present: the Harris detector with both match types.
TEST(BenchmarkOnOxford, GrafAndBoat) {
    for (const char* sequence : {"oxford/graf", "oxford/boat"}) {
        std::string dir = testutil::sharedData(sequence);
        if (!testutil::fileExists(dir + "/img6.ppm")) GTEST_SKIP() << dir << " is absent";
        for (const char* matchType : {"1", "2"}) {
            testutil::TempDir work;
            testutil::RunResult r = runFeatures({"benchmark", dir, "2", matchType}, work.path(), 600);
            std::string progress, errorText, aucText;
            ASSERT_TRUE(splitAverages(r.out, progress, errorText, aucText))
                << sequence << " " << matchType << ": " << r.out;
            EXPECT_EQ(progress, computingLines(6) + pairLines(6));
            EXPECT_EQ(r.status, 0);
            double error = std::stod(errorText), auc = std::stod(aucText);
            std::cout << sequence << " match type " << matchType << ": average error " << error
                      << " pixels, average AUC " << auc << "\n";
            // Raw 5 x 5 gray patches do not follow the turns and tilts of these sequences, so
            // the figures are far from perfect; they must still be proper rates.
            EXPECT_GE(auc, 0.0) << sequence << " " << matchType;
            EXPECT_LE(auc, 1.0);
        }
    }
}

}  // namespace
