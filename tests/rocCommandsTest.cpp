// testMatch, testSIFTMatch, roc and rocSIFT run as the program: argument forms, messages, the
// printed error and the ROC and AUC files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/features/feature.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::readFile;
using testutil::runFeatures;

// Opens the output of a run that has loaded its inputs and begun matching. A load error comes
// without it, so its presence in an expected text also says how far the program got.
const std::string kBanner = "\nMatching features.......\n";

// With a single descriptor value, the distance between two features is the difference of their
// values, so the expected scores can be worked out by hand.
Feature featureAt(int id, int x, int y, double descriptorValue) {
    Feature f;
    f.type = 2;
    f.id = id;
    f.x = x;
    f.y = y;
    f.descriptor = {descriptorValue};
    return f;
}

// The figure a test command prints after the matching banner, or "" when the output is not so.
std::string printedFigure(const std::string& out) {
    // rfind with position 0 tests only for a prefix. When the output is the banner alone, the
    // length passed to substr below wraps to a huge value, substr clamps it, and the result is
    // still "".
    if (out.rfind(kBanner, 0) != 0 || out.empty() || out.back() != '\n') return "";
    return out.substr(kBanner.size(), out.size() - kBanner.size() - 1);
}

// 0 / 0 may yield a NaN with either sign bit depending on the platform, and printf shows that
// sign, so both spellings must pass.
bool isNanText(const std::string& text) { return text == "nan" || text == "-nan"; }

bool endsWith(const std::string& text, const std::string& end) {
    // The size test has to come first: for a text shorter than the ending the unsigned subtraction
    // would wrap and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// getline yields no extra empty line after a final newline, so the result's size is the number of
// lines written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// first.f: A at (0, 0) with descriptor 0, B at (100, 0) with 10.
// second.f: A' at (3, 4) with 1, B' at (50, 50) with 13.
// Nearest neighbours: A-A' (distance 1, ratio 1/13), B-B' (distance 3, ratio 3/9). Under the
// identity A-A' lies exactly 5 pixels off (correct), B-B' 70.71 pixels off (incorrect).
class RocCommands : public ::testing::Test {
protected:
    // Fatal assertions here make gtest skip the test body, so no test runs the program on inputs
    // that were not saved.
    void SetUp() override {
        FeatureList first, second;
        first.push_back(featureAt(1, 0, 0, 0));
        first.push_back(featureAt(2, 100, 0, 10));
        second.push_back(featureAt(1, 3, 4, 1));
        second.push_back(featureAt(2, 50, 50, 13));
        ASSERT_TRUE(first.save(path("first.f")));
        ASSERT_TRUE(second.save(path("second.f")));
        ASSERT_TRUE(FeatureList().save(path("empty.f")));
        testutil::writeFile(path("identity"), "1 0 0\n0 1 0\n0 0 1\n");
        // Eight numbers, one fewer than a homography needs: the file opens but cannot be read to
        // the end.
        testutil::writeFile(path("short"), "1 0 0 0 1 0 0 0\n");
    }
    std::string path(const std::string& name) const { return dir.file(name); }

    // gtest builds a new fixture object for each test, so this member is constructed before SetUp
    // saves into it and is not shared between tests.
    testutil::TempDir dir;
};

TEST_F(RocCommands, WrongArgumentCountPrintsUsageLine) {
    const std::string program = FEATURES_BIN;
    // Three or four arguments are valid here. The roc commands need the two result names as well,
    // hence five or six.
    const std::string testArgs = " featurefile1 featurefile2 homographyfile [matchtype]\n";
    const std::string rocArgs = " featurefile1 featurefile2 homographyfile [matchtype] rocfilename aucfilename\n";
    struct Case {
        std::vector<std::string> args;
        std::string usage;
    };
    // The counts lie just outside the accepted ranges where it matters: 2 and 5 for testMatch, 4
    // and 7 for roc. The one-letter names are never saved as files, so getting the usage line and
    // not a load error shows that the count is checked before anything is opened.
    const Case cases[] = {
        {{"testMatch", "a", "b"}, "testMatch" + testArgs},
        {{"testMatch", "a", "b", "c", "1", "x"}, "testMatch" + testArgs},
        {{"testSIFTMatch"}, "testSIFTMatch" + testArgs},
        {{"roc", "a", "b", "c", "d"}, "roc" + rocArgs},
        {{"roc", "a", "b", "c", "1", "d", "e", "f"}, "roc" + rocArgs},
        {{"rocSIFT", "a", "b", "c"}, "rocSIFT" + rocArgs},
    };
    for (const Case& c : cases) {
        testutil::RunResult r = runFeatures(c.args, dir.path());
        EXPECT_EQ(r.out, "usage: " + program + " " + c.usage) << c.args[0] << " " << c.args.size();
        // An exit status keeps only eight bits, so 255 is what -1 looks like to the caller.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(RocCommands, FailuresPrintOneLineAndWriteNothing) {
    const std::string f1 = path("first.f"), f2 = path("second.f"), H = path("identity");
    const std::string missing = path("missing"), shortH = path("short"), pipe = path("pipe");
    const std::string roc = path("out.roc"), auc = path("out.auc");
    // A named pipe no one writes to is given up, not waited for.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The match type is judged only once matching starts, after all three inputs were read, so
    // this message follows the banner. An unknown number and a word that is no number give the
    // same text.
    const std::string matchFailed = kBanner + "matching failed, probably due to invalid match type\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Each row has a single bad input, so the message can only be about that one. The texts are
    // compared exactly: testSIFTMatch reports a missing first file as a "feature file" but a
    // missing second one as a "SIFT feature file".
    const Case cases[] = {
        {{"testMatch", missing, f2, H}, "couldn't load feature file " + missing + "\n"},
        {{"testMatch", f1, missing, H}, "couldn't load feature file " + missing + "\n"},
        {{"roc", f1, missing, H, roc, auc}, "couldn't load feature file " + missing + "\n"},
        {{"testSIFTMatch", missing, f2, H}, "couldn't load feature file " + missing + "\n"},
        {{"testSIFTMatch", testutil::repoData("coffee-img1.key"), missing, H},
         "couldn't load SIFT feature file " + missing + "\n"},
        {{"rocSIFT", testutil::repoData("coffee-img1.key"), missing, H, roc, auc},
         "couldn't load SIFT feature file " + missing + "\n"},
        {{"testMatch", f1, f2, missing}, "couldn't open homography file " + missing + "\n"},
        {{"roc", f1, f2, missing, "2", roc, auc}, "couldn't open homography file " + missing + "\n"},
        {{"testMatch", f1, f2, shortH}, "couldn't read nine numbers from homography file " + shortH + "\n"},
        {{"rocSIFT", testutil::repoData("coffee-img1.key"), testutil::repoData("coffee-img2.key"), shortH, roc, auc},
         "couldn't read nine numbers from homography file " + shortH + "\n"},
        {{"testMatch", f1, f2, pipe}, "couldn't read nine numbers from homography file " + pipe + "\n"},
        {{"testMatch", pipe, f2, H}, "couldn't load feature file " + pipe + "\n"},
        {{"testMatch", f1, f2, H, "3"}, matchFailed},
        {{"roc", f1, f2, H, "abc", roc, auc}, matchFailed},
    };
    for (const Case& c : cases) {
        testutil::RunResult r = runFeatures(c.args, dir.path());
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.status, 255) << c.args[0];
        EXPECT_EQ(r.err, "");
        // All rows share these two names and nothing removes them in between, so a file left by
        // one row makes the later rows fail too.
        EXPECT_FALSE(testutil::fileExists(roc)) << c.args[0];
        EXPECT_FALSE(testutil::fileExists(auc)) << c.args[0];
    }
}

TEST_F(RocCommands, TestMatchPrintsMeanReprojectionError) {
    struct Case {
        const char* name;
        std::string first, second, homography;
        std::string error;  // the printed figure; "nan" stands for either sign of not a number
    };
    // The homography carries points of the first image into the second. In the shift row the third
    // column adds (3, 4): A lands on A' with error 0, and B goes to (103, 4), which is 53 and 46
    // pixels from B' at (50, 50), or 70.178344. The mean of the two is 35.089172.
    const Case cases[] = {
        {"itself under the identity", "first.f", "first.f", "1 0 0 0 1 0 0 0 1", "0.000000"},
        // (5 + sqrt(50^2 + 50^2)) / 2; then (0 + sqrt(53^2 + 46^2)) / 2
        {"known distances", "first.f", "second.f", "1 0 0 0 1 0 0 0 1", "37.855339"},
        {"shift puts A' on A", "first.f", "second.f", "1 0 3 0 1 4 0 0 1", "35.089172"},
        // No matches, or matches that name no feature: the figure is 0 / 0 or NaN.
        {"empty first list", "empty.f", "second.f", "1 0 0 0 1 0 0 0 1", "nan"},
        {"empty second list", "first.f", "empty.f", "1 0 0 0 1 0 0 0 1", "nan"},
    };
    for (const Case& c : cases) {
        testutil::writeFile(path("H"), c.homography);
        // Both types pick the same nearest neighbours in these lists and differ only in the score,
        // so the mean error must not change with the type.
        for (const char* type : {"1", "2"}) {
            testutil::RunResult r = runFeatures({"testMatch", path(c.first), path(c.second), path("H"), type});
            std::string figure = printedFigure(r.out);
            if (c.error == "nan")
                EXPECT_TRUE(isNanText(figure)) << c.name << " type " << type << ": " << r.out;
            else
                EXPECT_EQ(figure, c.error) << c.name << " type " << type << ": " << r.out;
            // A figure that is not a number still counts as success; only the printed text tells
            // it apart.
            EXPECT_EQ(r.status, 0) << c.name;
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(RocCommands, RocWithFiveArgumentsUsesDistanceScores) {
    // Without a match type the fourth and fifth arguments are the result files, ROC first and AUC
    // second.
    testutil::RunResult r =
        runFeatures({"roc", path("first.f"), path("second.f"), path("identity"), path("r"), path("a")});
    EXPECT_EQ(r.out, kBanner + "\nroc file complete.\n\nauc file complete.\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> roc = lines(readFile(path("r")));
    // One header and 102 points, for i from 0 to 101. Row k therefore holds threshold 0.03 * (k -
    // 1).
    ASSERT_EQ(roc.size(), 103u);
    // Scores 1 (correct) and 3 (incorrect): thresholds are 0.03 * i; a score equal to a
    // threshold is not accepted.
    EXPECT_EQ(roc[0], "Threshold\tFP Rate\tTP Rate");
    EXPECT_EQ(roc[1], "0.000000\t0.000000\t0.000000");
    // 0.99 is still below the correct match's score of 1; the next threshold, 1.02, is the first
    // to accept it.
    EXPECT_EQ(roc[34], "0.990000\t0.000000\t0.000000");
    EXPECT_EQ(roc[35], "1.020000\t0.000000\t1.000000");
    // The incorrect match scores exactly 3, so this row still rejects it. The sweep needs its
    // extra step to 3.03 to reach the corner (1, 1).
    EXPECT_EQ(roc[101], "3.000000\t0.000000\t1.000000");
    EXPECT_EQ(roc[102], "3.030000\t1.000000\t1.000000");
    // The true rate reaches 1 while the false rate is still 0, so the curve runs (0, 0), (0, 1),
    // (1, 1) and encloses the whole unit square.
    EXPECT_EQ(readFile(path("a")), "1.000000\n");
}

TEST_F(RocCommands, RocWithSixArgumentsTakesTheMatchType) {
    testutil::RunResult r =
        runFeatures({"rocSIFT", testutil::repoData("coffee-img1.key"), testutil::repoData("coffee-img2.key"),
                     testutil::repoData("coffee/H1to2p"), "2", path("r"), path("a")});
    // rocSIFT words its two completion lines differently from roc, so the messages cannot be
    // shared between the tests.
    EXPECT_EQ(r.out, kBanner + "\nSIFT roc file complete.\n\nSIFT auc file complete.\n");
    testutil::RunResult r1 =
        runFeatures({"roc", path("first.f"), path("second.f"), path("identity"), "2", path("r1"), path("a1")});
    EXPECT_EQ(r1.status, 0);
    // Ratio scores 1/13 and 1/3: the sweep ends at 1.01 / 3.
    std::vector<std::string> roc = lines(readFile(path("r1")));
    ASSERT_EQ(roc.size(), 103u);
    // The largest ratio is 3/9, and 1.01 / 3 rounds to 0.336667. That lies above both scores, so
    // both rates are 1.
    EXPECT_EQ(roc[102], "0.336667\t1.000000\t1.000000");
    EXPECT_EQ(readFile(path("a1")), "1.000000\n");
}

TEST_F(RocCommands, ResultFileErrorsPrintTheirMessage) {
    // The parent directories do not exist, so opening fails whatever rights the test runs with.
    const std::string noDir = path("no/such/file");
    struct Case {
        const char* name;
        std::string roc, auc, out;
        bool rocWritten;
    };
    // A target that is not a regular file is refused before matching, so those rows have no
    // banner. An open failure shows up only when the results are saved, after it.
    const Case cases[] = {
        // Neither file replaces its target unless both are complete.
        {"roc cannot open", noDir, path("a"), kBanner + "saveRoc: could not open " + noDir + "\n", false},
        {"auc cannot open", path("r"), noDir, kBanner + "saveAUC: could not open " + noDir + "\n", false},
        {"roc is a device", "/dev/full", path("a"), "won't write /dev/full: it is not a regular file\n", false},
        {"auc is a device", path("r"), "/dev/full", "won't write /dev/full: it is not a regular file\n", false},
    };
    for (const Case& c : cases) {
        // A file left by an earlier row would be mistaken for this row's output. Removing a name
        // that does not exist merely returns an error, which is ignored.
        std::remove(path("r").c_str());
        std::remove(path("a").c_str());
        testutil::RunResult r = runFeatures({"roc", path("first.f"), path("second.f"), path("identity"), c.roc, c.auc});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testutil::fileExists(path("r")), c.rocWritten) << c.name;
        EXPECT_FALSE(testutil::fileExists(path("a"))) << c.name;
    }
}

TEST_F(RocCommands, SameNameForBothFilesKeepsTheAucLine) {
    testutil::RunResult r =
        runFeatures({"roc", path("first.f"), path("second.f"), path("identity"), path("x"), path("x")});
    EXPECT_EQ(r.status, 0);
    // The AUC file takes its place after the ROC file, so its single line is what remains under
    // the shared name.
    EXPECT_EQ(readFile(path("x")), "1.000000\n");
}

// The shipped SIFT keys of the coffee pair with their true homography.
TEST(RocCommandsOnRealKeys, CoffeeKeys) {
    testutil::TempDir dir;
    const std::string key1 = testutil::repoData("coffee-img1.key");
    const std::string key2 = testutil::repoData("coffee-img2.key");
    const std::string H = testutil::repoData("coffee/H1to2p");
    for (const char* type : {"1", "2"}) {
        testutil::RunResult r = runFeatures({"testSIFTMatch", key1, key2, H, type});
        std::string figure = printedFigure(r.out);
        // The point and six decimals make 7 characters. Without a point find returns npos and the
        // subtraction wraps to size + 1, which is 4 for "nan" and 1 for "", so both fail here.
        EXPECT_EQ(figure.size() - figure.find('.'), 7u) << r.out;
        EXPECT_GT(std::stod(figure), 0.0) << r.out;
        EXPECT_EQ(r.status, 0);

        r = runFeatures({"rocSIFT", key1, key2, H, type, dir.file("r"), dir.file("a")});
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> roc = lines(readFile(dir.file("r")));
        ASSERT_EQ(roc.size(), 103u);
        EXPECT_EQ(roc[1], "0.000000\t0.000000\t0.000000");
        // The last threshold lies above the largest score, so every match is accepted and both
        // rates must end at 1, whatever the keys give.
        EXPECT_TRUE(endsWith(roc[102], "\t1.000000\t1.000000")) << roc[102];
        // Most confident SIFT matches are right: the curve lies well above the diagonal.
        double auc = std::stod(readFile(dir.file("a")));
        EXPECT_GT(auc, 0.9) << "type " << type;
        EXPECT_LE(auc, 1.0);
    }
}

}  // namespace
