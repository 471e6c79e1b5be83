// matchFeatures and matchSIFTFeatures end to end through the built program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/features/feature.h"
#include "engine/match/matching.h"
#include "testUtil.h"

using namespace features;

namespace {

// The expected usage texts embed this path, so FEATURES_BIN must be spelled exactly as the program
// prints it.
const std::string kProgram = FEATURES_BIN;
// Appears only once both feature files have loaded, so its presence in an expected output shows
// how far a run got.
const std::string kBanner = "\nMatching features.......\n";

// Three features with 2-value descriptors, and three candidates at known distances:
// feature 1 is 1 from candidate 1 and 2 from candidate 2; feature 2 is 0.5 from candidate 3
// and 5 from candidate 1; feature 3 is 4 from candidate 2 and 8 from candidate 3.
const char* kFirst =
    "3\n"
    "2\n1\n10 10\n0\n2\n0\n0\n"
    "2\n2\n20 20\n0\n2\n100\n0\n"
    "2\n3\n30 30\n0\n2\n0\n50\n";
const char* kSecond =
    "3\n"
    "2\n1\n0 0\n0\n2\n1\n0\n"
    "2\n2\n0 0\n0\n2\n0\n46\n"
    "2\n3\n0 0\n0\n2\n100.5\n0\n";
// Distances: f1: 1, 46, 100.5 ; f2: 99, ~110.1, 0.5 ; f3: ~50.01, 4, ~111.5

struct Fixture {
    // Shared by all runs of one test, so an m.txt written by one run is still there for the next.
    testutil::TempDir dir;
    Fixture() {
        testutil::writeFile(dir.file("a.f"), kFirst);
        testutil::writeFile(dir.file("b.f"), kSecond);
        testutil::writeFile(dir.file("empty.f"), "0\n");
    }
    // Runs inside the fixture's directory, which is why the cases can use bare names such as a.f
    // and expect them back unchanged in messages.
    testutil::RunResult run(std::vector<std::string> args) { return testutil::runFeatures(args, dir.path()); }
};

// Formats as the match file does. 1e100 has no exact double, so its printed digits are computed,
// not typed in. The largest double needs 309 digits before the point, so 400 characters hold any
// finite value.
std::string fixed6(double value) {
    char text[400];
    snprintf(text, sizeof text, "%lf", value);
    return text;
}

std::string usageLine(const std::string& word) {
    return "usage: " + kProgram + " " + word + " featurefile1 featurefile2 threshold matchfile [matchtype]\n";
}

TEST(Dispatch, UnknownOrMiscasedWordsPrintTheUsageBlock) {
    const std::string block =
        "usage:\n\t" + kProgram + "\n" + "\t" + kProgram + " computeFeatures imagefile featurefile [featuretype]\n" +
        "\t" + kProgram + " matchFeatures featurefile1 featurefile2 threshold matchfile [matchtype]\n" + "\t" +
        kProgram + " matchSIFTFeatures featurefile1 featurefile2 threshold matchfile [matchtype]\n" + "\t" + kProgram +
        " rocSIFT featurefile1 featurefile2 homographyfile [matchtype] rocfilename aucfilename\n" + "\t" + kProgram +
        " roc featurefile1 featurefile2 homographyfile [matchtype] rocfilename aucfilename\n";
    // Changed case, a prefix, an added suffix and an empty word: only an exact match may select a
    // command. The argument count would suit matchFeatures, so the word alone causes the usage
    // block.
    for (const char* word : {"MatchFeatures", "matchfeatures", "match", "matchFeatures2", ""}) {
        testutil::RunResult r = testutil::runFeatures({word, "a.f", "b.f", "1", "m.txt"});
        // A POSIX exit status keeps the low eight bits, so -1 is seen as 255.
        EXPECT_EQ(r.status, 255) << word;
        EXPECT_EQ(r.out, block) << word;
        EXPECT_EQ(r.err, "");
    }
}

TEST(MatchCommands, WrongArgumentCountsPrintTheUsageLine) {
    Fixture f;
    for (const char* word : {"matchFeatures", "matchSIFTFeatures"}) {
        // The word may be followed by four or five arguments; these lists give it none, three and
        // six, so both sides of the range are covered.
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {word}, {word, "a.f", "b.f", "1"}, {word, "a.f", "b.f", "1", "m.txt", "1", "extra"}}) {
            testutil::RunResult r = f.run(args);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.out, usageLine(word));
            EXPECT_EQ(r.err, "");
        }
    }
    // One check after the loops covers every run, since nothing removes m.txt in between.
    EXPECT_FALSE(testutil::fileExists(f.dir.file("m.txt")));
}

TEST(MatchCommands, FailuresNameTheFileAndWriteNoMatchFile) {
    Fixture f;
    // Announces 2147483647 features, the largest 32-bit int, but holds data for just one, so the
    // load has to fail on the count or on the missing data.
    testutil::writeFile(f.dir.file("huge.f"), "2147483647\n2\n1\n0 0\n0\n0\n");
    // The header promises two keys of 128 values and only five numbers follow.
    testutil::writeFile(f.dir.file("short.key"), "2 128\n1 2 3 4 5\n");
    // A pipe no one writes to: reading it would wait for ever, so a failed first file must end
    // the command before the second is opened.
    ASSERT_EQ(mkfifo(f.dir.file("pipe.f").c_str(), 0600), 0);
    // Load failures expect no banner, while a bad match type is reported after it. Where both
    // files are bad, the first must be the one named.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"matchFeatures", "missing.f", "b.f", "1", "m.txt"}, "couldn't load feature file missing.f\n"},
        {{"matchFeatures", "a.f", "missing.f", "1", "m.txt"}, "couldn't load feature file missing.f\n"},
        {{"matchFeatures", "a.f", "huge.f", "1", "m.txt"}, "couldn't load feature file huge.f\n"},
        {{"matchFeatures", "huge.f", "missing.f", "1", "m.txt"}, "couldn't load feature file huge.f\n"},
        {{"matchFeatures", "missing.f", "pipe.f", "1", "m.txt"}, "couldn't load feature file missing.f\n"},
        {{"matchSIFTFeatures", "a.f", "b.f", "1", "m.txt"}, "couldn't load feature file a.f\n"},
        {{"matchSIFTFeatures", testutil::repoData("coffee-img1.key"), "short.key", "1", "m.txt"},
         "couldn't load feature file short.key\n"},
        {{"matchFeatures", "a.f", "b.f", "1", "m.txt", "3"},
         kBanner + "matching failed, probably due to invalid match type\n"},
        {{"matchFeatures", "a.f", "b.f", "1", "m.txt", "two"},
         kBanner + "matching failed, probably due to invalid match type\n"},
    };
    for (const auto& c : cases) {
        testutil::RunResult r = f.run(c.args);
        EXPECT_EQ(r.status, 255) << c.out;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(testutil::fileExists(f.dir.file("m.txt"))) << c.out;
    }
    // Matching has already run when the output file is opened, so the banner comes before the
    // system's error text.
    testutil::RunResult r = f.run({"matchFeatures", "a.f", "b.f", "1", "no/such/dir/m.txt"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + "couldn't create match file no/such/dir/m.txt: No such file or directory\n");
}

TEST(MatchCommands, MatchFileHoldsTheMatchesBelowTheThreshold) {
    Fixture f;
    // Type 1 scores are distances and type 2 scores are nearest over second nearest: 1/46 =
    // 0.021739, 0.5/99 = 0.005051 and 4/50.01 = 0.079984. Leaving the type out gives type 1, and a
    // threshold that is not a number acts as 0. Without candidates the id is 0 and the distance
    // 1e100, which 1e200 still lets through.
    const struct {
        std::vector<std::string> args;
        std::string matchFile;
    } cases[] = {
        {{"a.f", "b.f", "1000", "m.txt"}, "3\n1 1 1.000000\n2 3 0.500000\n3 2 4.000000\n"},
        {{"a.f", "b.f", "4", "m.txt", "1"}, "2\n1 1 1.000000\n2 3 0.500000\n"},  // 4 itself left out
        {{"a.f", "b.f", "0", "m.txt"}, "0\n"},
        {{"a.f", "b.f", "not a number", "m.txt"}, "0\n"},
        {{"a.f", "b.f", "1.5", "m.txt", "2"}, "3\n1 1 0.021739\n2 3 0.005051\n3 2 0.079984\n"},
        {{"a.f", "b.f", "0.05", "m.txt", "2"}, "2\n1 1 0.021739\n2 3 0.005051\n"},
        {{"empty.f", "b.f", "1000", "m.txt"}, "0\n"},
        {{"a.f", "empty.f", "1e200", "m.txt"},
         "3\n1 0 " + fixed6(1e100) + "\n2 0 " + fixed6(1e100) + "\n3 0 " + fixed6(1e100) + "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"matchFeatures"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Longer than a bare "0" line, so a file opened without truncation would keep a visible
        // tail.
        testutil::writeFile(f.dir.file("m.txt"), "stale content that must go\n");
        testutil::RunResult r = f.run(args);
        EXPECT_EQ(r.status, 0) << c.matchFile;
        EXPECT_EQ(r.out, kBanner);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(testutil::readFile(f.dir.file("m.txt")), c.matchFile);
    }
}

// The match file the program writes for two key files, computed here in-process.
std::string expectedMatchFile(const std::string& first, const std::string& second, double threshold, int type) {
    FeatureList a, b;
    EXPECT_TRUE(a.loadSIFT(first));
    EXPECT_TRUE(b.loadSIFT(second));
    FeatureMatchList matches;
    double total = 0;
    // matchFeatures prints its banner in this process too. Each capture must be ended before
    // another starts, as GoogleTest allows one at a time.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(matchFeatures(a, b, matches, total, type));
    testing::internal::GetCapturedStdout();
    std::string lines;
    int count = 0;
    for (const FeatureMatch& m : matches) {
        // Negated so that a NaN score is dropped along with scores equal to the threshold.
        if (!(m.score < threshold)) continue;
        char line[400];
        snprintf(line, sizeof line, "%d %d %lf\n", m.id1, m.id2, m.score);
        lines += line;
        ++count;
    }
    // The count goes first but is known only after filtering, so the lines are gathered
    // beforehand.
    return std::to_string(count) + "\n" + lines;
}

// Reads a 3x3 homography, row by row.
bool readHomography(const std::string& path, double h[9]) {
    std::ifstream in(path);
    for (int k = 0; k < 9; ++k) {
        // A missing file fails here as well, at the first read. On false, h may be partly filled.
        if (!(in >> h[k])) return false;
    }
    return true;
}

// Share of the listed matches whose second feature lies within 5 pixels of where the homography
// maps the first.
double shareWithinFivePixels(const std::string& matchFile, const FeatureList& a, const FeatureList& b,
                             const double h[9]) {
    std::istringstream in(matchFile);
    int count = 0, correct = 0;
    in >> count;
    for (int k = 0; k < count; ++k) {
        int id1, id2;
        double score;
        in >> id1 >> id2 >> score;
        // Ids serve as positions, so they must run from 1 in list order; an id of 0, meaning no
        // match, would index before the start.
        const Feature& p = a[id1 - 1];
        const Feature& q = b[id2 - 1];
        // The third homogeneous coordinate; dividing by it gives pixels. With rows 1 0 10, 0 1 0
        // and 0 0 1, w is 1 and (5, 5) maps to (15, 5).
        double w = h[6] * p.x + h[7] * p.y + h[8];
        double x = (h[0] * p.x + h[1] * p.y + h[2]) / w;
        double y = (h[3] * p.x + h[4] * p.y + h[5]) / w;
        if (std::hypot(x - q.x, y - q.y) < 5.0) ++correct;
    }
    // No matches counts as a share of 0, which fails the caller's check instead of dividing by
    // zero.
    return count > 0 ? double(correct) / count : 0.0;
}

TEST(MatchCommands, RealCoffeeKeysBothMatchTypes) {
    testutil::TempDir dir;
    const std::string k1 = testutil::repoData("coffee-img1.key");
    const std::string k2 = testutil::repoData("coffee-img2.key");
    for (int type : {1, 2}) {
        // The types need different limits: distances can run into the hundreds, while a ratio of
        // nearest to second nearest cannot exceed 1.
        const std::string threshold = type == 1 ? "200" : "0.6";
        testutil::RunResult r =
            testutil::runFeatures({"matchSIFTFeatures", k1, k2, threshold, "m.txt", std::to_string(type)}, dir.path());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner);
        const std::string written = testutil::readFile(dir.file("m.txt"));
        EXPECT_EQ(written, expectedMatchFile(k1, k2, std::stod(threshold), type));
        // stoi stops at the line end and so reads just the count. Equality alone would also hold
        // for two empty results.
        EXPECT_GT(std::stoi(written), 100) << "too few confident matches for a real pair";
    }
}

TEST(MatchCommands, RealGrafAndBoatRatioMatchesAgreeWithTheHomography) {
    for (const char* sequence : {"graf", "boat"}) {
        const std::string k1 = testutil::sharedData(std::string("sift/") + sequence + "-img1.key");
        const std::string k2 = testutil::sharedData(std::string("sift/") + sequence + "-img2.key");
        const std::string hPath = testutil::sharedData(std::string("oxford/") + sequence + "/H1to2p");
        double h[9];
        // Skipping leaves the whole test, so if the graf data is absent, boat is not tried either.
        if (!testutil::fileExists(k1) || !testutil::fileExists(k2) || !readHomography(hPath, h)) {
            GTEST_SKIP() << "shared SIFT keys or homographies not present";
        }
        testutil::TempDir dir;
        testutil::RunResult r = testutil::runFeatures({"matchSIFTFeatures", k1, k2, "0.6", "m.txt", "2"}, dir.path());
        ASSERT_EQ(r.status, 0);
        const std::string written = testutil::readFile(dir.file("m.txt"));
        EXPECT_EQ(written, expectedMatchFile(k1, k2, 0.6, 2));
        FeatureList a, b;
        // Loaded again because the match file carries ids and scores but no positions.
        ASSERT_TRUE(a.loadSIFT(k1) && b.loadSIFT(k2));
        // Keeps the share below meaningful: with 51 matches, at least 41 must land within five
        // pixels.
        EXPECT_GT(std::stoi(written), 50) << sequence;
        EXPECT_GT(shareWithinFivePixels(written, a, b, h), 0.8) << sequence;
    }
}

}  // namespace
