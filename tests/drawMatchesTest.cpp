// drawMatches end to end: the picture's layout and colours, and every refused input.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include "pictures/matchPicture.h"
#include "pictures/rgbImage.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

// The match is exact, with no tolerance. That works because the tests read back a PNG, which is
// lossless, and compare pixels of plain colours. The caller must pass a position inside the
// picture. Two tests add the result to an int, where each matching pixel counts as 1.
bool sameColor(const RgbImage& image, int x, int y, Rgb color) {
    const uint8_t* p = image.at(x, y);
    return p[0] == color.r && p[1] == color.g && p[2] == color.b;
}

// Two gray images, 40 x 30 and 50 x 30; the second shows the first moved 3 pixels right.
// Features 1 and 2 follow that move, feature 3 does not.
class DrawMatches : public ::testing::Test {
protected:
    // Runs before every test on a fresh folder, so no test sees another's out.png. The images are
    // plain gray 90, so any other colour in a picture was drawn by the program. ASSERT stops the
    // test early if an input can't be written.
    void SetUp() override {
        fl_register_images();
        std::string problem;
        ASSERT_TRUE(savePpm(dir.file("a.ppm"), RgbImage(40, 30, 90), problem)) << problem;
        ASSERT_TRUE(savePpm(dir.file("b.ppm"), RgbImage(50, 30, 90), problem)) << problem;
        // Under the homography written below, (5, 5) goes to (8, 5) and (10, 20) to (13, 20), just
        // where b.f has features 1 and 2. (30, 15) would go to (33, 15), but feature 3 of b.f sits
        // at (45, 2), so match 3 is the incorrect one.
        testutil::writeFile(dir.file("a.f"), features({{5, 5}, {10, 20}, {30, 15}}));
        testutil::writeFile(dir.file("b.f"), features({{8, 5}, {13, 20}, {45, 2}}));
        // The count comes first, then for each match the id in the first image, the id in the
        // second and a number. Ids start at 1: the refusal test below has id 0 turned down.
        testutil::writeFile(dir.file("m.txt"), "3\n1 1 0.1\n2 2 0.2\n3 3 0.3\n");
        // Nine numbers row by row: x' = x + 3, y' = y.
        testutil::writeFile(dir.file("H"), "1 0 3\n0 1 0\n0 0 1\n");
    }

    // Builds a feature file as text: the count, then six lines for each feature. Ids run from 1 in
    // list order, and the last two lines are a descriptor of length 1. For example {{-1, 3}} gives
    // "1\n2\n1\n-1 3\n0\n1\n0.5\n". All descriptors are equal, which does no harm here because the
    // matches come from m.txt.
    static std::string features(const std::vector<std::pair<int, int>>& points) {
        std::string text = std::to_string(points.size()) + "\n";
        for (size_t k = 0; k < points.size(); ++k)
            text += "2\n" + std::to_string(k + 1) + "\n" + std::to_string(points[k].first) + " " +
                    std::to_string(points[k].second) + "\n0\n1\n0.5\n";
        return text;
    }

    // The homography is the last positional argument, so leaving it out moves none of the others.
    // Element 0 is the command name, so the index of an argument is also its position on the
    // command line; the refusal test relies on that.
    std::vector<std::string> arguments(bool withHomography) const {
        std::vector<std::string> args = {"drawMatches",   dir.file("a.ppm"), dir.file("b.ppm"),  dir.file("a.f"),
                                         dir.file("b.f"), dir.file("m.txt"), dir.file("out.png")};
        if (withHomography) args.push_back(dir.file("H"));
        return args;
    }

    TempDir dir;
};

TEST_F(DrawMatches, JudgedMatchesAreGreenOrRedAndCounted) {
    testutil::RunResult r = testutil::runFeatures(arguments(true));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "wrote " + dir.file("out.png") + ": 3 matches, 2 correct, 1 incorrect\n");
    EXPECT_EQ(r.err, "");

    RgbImage picture;
    ASSERT_TRUE(loadRgbImage(dir.file("out.png"), picture));
    // Only the size agrees with a.ppm; the fill does not matter to the layout expected here. The
    // second image's width, 50, is added by hand below.
    RgbImage first(40, 30);
    MatchPictureLayout layout = matchPictureLayout(first);
    EXPECT_EQ(picture.width, layout.rightOffset + 50);
    EXPECT_EQ(picture.height, layout.header + 30);
    int top = layout.header;
    // Match 1 runs straight across from (5, 5) to (8, 5) of the second image.
    EXPECT_TRUE(sameColor(picture, 20, top + 5, kCorrectColor));
    // Two columns left of the second image, so the line is shown to run on towards it and not to
    // stop at the first image's feature.
    EXPECT_TRUE(sameColor(picture, layout.rightOffset - 2, top + 5, kCorrectColor));
    // The match line is drawn over the feature's mark at their shared pixel. The line leaves
    // towards (45, 2), up and to the right, so the pixel below keeps the mark's own colour.
    EXPECT_TRUE(sameColor(picture, 30, top + 15, kIncorrectColor));  // match 3 starts here
    EXPECT_TRUE(sameColor(picture, 30, top + 16, kFeatureColor));    // its mark's lower arm
    EXPECT_TRUE(sameColor(picture, 2, top + 28, Rgb{90, 90, 90}));   // the image itself

    // Counts the pixels of the caption's text colour in the rows above the images. A lower bound
    // shows that text was drawn without fixing its glyphs.
    int inked = 0;  // the caption
    for (int y = 0; y < layout.header; ++y)
        for (int x = 0; x < picture.width; ++x) inked += sameColor(picture, x, y, Rgb{240, 240, 240});
    EXPECT_GT(inked, 100);
}

// Also replaces the picture of an earlier run.
TEST_F(DrawMatches, WithoutHomographyEveryMatchIsBlue) {
    // Leaves a judged picture in out.png. The second run must then accept an existing PNG as its
    // output and replace it; otherwise the colours below would still be green and red.
    ASSERT_EQ(testutil::runFeatures(arguments(true)).status, 0);
    testutil::RunResult r = testutil::runFeatures(arguments(false));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "wrote " + dir.file("out.png") + ": 3 matches\n");
    RgbImage picture;
    ASSERT_TRUE(loadRgbImage(dir.file("out.png"), picture));
    int top = matchPictureLayout(RgbImage(40, 30)).header;
    EXPECT_TRUE(sameColor(picture, 20, top + 5, kMatchColor));
    // Match 3, red when judged, has the same colour as the others when there is no homography to
    // judge it by.
    EXPECT_TRUE(sameColor(picture, 30, top + 15, kMatchColor));
}

// A sample draws the evenly chosen matches only (here 1 and 2 of 3) and dots the other features;
// a sample as large as the match list gives the default picture byte for byte.
TEST_F(DrawMatches, SampleDrawsEvenlyChosenMatchesTheSameOnEveryRun) {
    std::vector<std::string> args = arguments(true);
    // The option is given here after the positional arguments and in the --sample=N form. Further
    // down it stands before them as two arguments, so both forms and both places are covered.
    args.push_back("--sample=2");
    testutil::RunResult r = testutil::runFeatures(args);
    ASSERT_EQ(r.status, 0) << r.out;
    // Sampling limits the drawing only: the correct and incorrect counts still cover all three
    // matches.
    EXPECT_EQ(r.out, "wrote " + dir.file("out.png") + ": 3 matches, 2 drawn, 2 correct, 1 incorrect\n");
    const std::string sampled = testutil::readFile(dir.file("out.png"));
    ASSERT_EQ(testutil::runFeatures(args).status, 0);
    EXPECT_EQ(testutil::readFile(dir.file("out.png")), sampled);

    RgbImage picture;
    ASSERT_TRUE(loadRgbImage(dir.file("out.png"), picture));
    const int top = matchPictureLayout(RgbImage(40, 30)).header;
    EXPECT_TRUE(sameColor(picture, 20, top + 5, kCorrectColor));       // match 1 drawn
    EXPECT_TRUE(sameColor(picture, 10, top + 21, kFeatureColor));      // match 2's end crossed
    // The dot's colour differs from the gray 90 of the image, and the next line finds plain gray
    // one pixel below, where a full mark would have its arm.
    EXPECT_TRUE(sameColor(picture, 30, top + 15, Rgb{173, 150, 45}));  // feature 3 only dotted
    EXPECT_TRUE(sameColor(picture, 30, top + 16, Rgb{90, 90, 90}));    // without arms
    int red = 0;                                                       // nor match 3's line
    // Starts below the caption, so only the image area is searched. One pixel of match 3's line
    // anywhere would make the sum nonzero.
    for (int y = top; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) red += sameColor(picture, x, y, kIncorrectColor);
    EXPECT_EQ(red, 0);

    ASSERT_EQ(testutil::runFeatures(arguments(true)).status, 0);
    const std::string every = testutil::readFile(dir.file("out.png"));
    std::vector<std::string> all = arguments(true);
    all.insert(all.begin() + 1, {"--sample", "3"});
    ASSERT_EQ(testutil::runFeatures(all).status, 0);
    EXPECT_EQ(testutil::readFile(dir.file("out.png")), every);
}

TEST_F(DrawMatches, RefusesBadInputWithOneLineAndWritesNothing) {
    testutil::writeFile(dir.file("notimage.ppm"), "hello\n");
    testutil::writeFile(dir.file("negative.f"), features({{-1, 3}}));
    // Announces two features but ends before the first one's position.
    testutil::writeFile(dir.file("garbage.f"), "2\n2\n1\n");
    // Id 4 is one past the three features of b.f.
    testutil::writeFile(dir.file("beyond.txt"), "1\n1 4 0.5\n");
    testutil::writeFile(dir.file("zero.txt"), "1\n0 1 0.5\n");
    testutil::writeFile(dir.file("short.txt"), "3\n1 1 0.5\n");
    testutil::writeFile(dir.file("negative.txt"), "-2\n");
    testutil::writeFile(dir.file("shortH"), "1 0 3 0 1 0 0 0\n");
    // Starts from a valid command line and swaps one argument, so a refusal can only come from
    // that argument.
    auto with = [&](size_t position, const std::string& value) {
        std::vector<std::string> args = arguments(true);
        args[position] = value;  // 1 img1, 2 img2, 3 and 4 feature files, 5 matches, 6 out, 7 H
        return args;
    };
    auto withSample = [&](const std::string& value) {
        std::vector<std::string> args = arguments(true);
        args.insert(args.begin() + 1, {"--sample", value});
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;  // start of the expected line
    };
    // Using b.f for the first image puts feature 3 at x = 45 in an image whose columns end at 39.
    // As an output, H is refused for being an input, while zero.txt, which is no input of that
    // run, is refused for what it holds.
    const std::vector<Case> cases = {
        {{"drawMatches", dir.file("a.ppm"), dir.file("b.ppm")}, "usage: "},
        {with(1, dir.file("missing.ppm")), "couldn't load image " + dir.file("missing.ppm")},
        {with(2, dir.file("notimage.ppm")), "couldn't load image " + dir.file("notimage.ppm")},
        {with(3, dir.file("missing.f")), "couldn't load feature file " + dir.file("missing.f")},
        {with(4, dir.file("garbage.f")), "couldn't load feature file " + dir.file("garbage.f")},
        {with(3, dir.file("b.f")), "feature 3 of " + dir.file("b.f") + " at (45, 2) lies outside image "},
        {with(4, dir.file("negative.f")), "feature 1 of " + dir.file("negative.f") + " at (-1, 3)"},
        {with(5, dir.file("missing.txt")), "couldn't open match file " + dir.file("missing.txt")},
        {with(5, dir.file("short.txt")), "couldn't read the matches of match file "},
        {with(5, dir.file("negative.txt")), "couldn't read the matches of match file "},
        {with(5, dir.file("beyond.txt")), "match 1 of " + dir.file("beyond.txt") + " names no feature: ids 1 and 4"},
        {with(5, dir.file("zero.txt")), "match 1 of " + dir.file("zero.txt") + " names no feature: ids 0 and 1"},
        {with(7, dir.file("missingH")), "couldn't open homography file " + dir.file("missingH")},
        {with(7, dir.file("shortH")), "couldn't read nine numbers from homography file "},
        {with(6, dir.file("no/such/folder/out.png")), "couldn't write " + dir.file("no/such/folder/out.png")},
        {with(6, dir.file("H")), "won't overwrite " + dir.file("H") + ": it is also an input"},
        {with(6, dir.file("zero.txt")), "won't overwrite " + dir.file("zero.txt") + ": it is not a PNG picture"},
        {withSample("0"), "bad --sample 0: "},
        {withSample("-3"), "bad --sample -3: "},
        {withSample("2x"), "bad --sample 2x: "},
    };
    // No run in this test succeeds, so out.png must be absent after every case, not just after the
    // last.
    for (const Case& c : cases) {
        testutil::RunResult r = testutil::runFeatures(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(testutil::isOneLineRefusal(r, c.message));
        EXPECT_FALSE(testutil::fileExists(dir.file("out.png")));
    }
    // One case named H as the output, so its contents are compared with what SetUp wrote.
    EXPECT_EQ(testutil::readFile(dir.file("H")), "1 0 3\n0 1 0\n0 0 1\n");
}

}  // namespace

namespace {

// A real pair end to end: Harris features, ratio matching, the picture judged by the homography.
TEST(DrawMatchesOxford, GrafFirstPair) {
    std::string folder = testutil::sharedData("oxford/graf/");
    // The image set is optional: without it the test is skipped, not failed.
    if (!testutil::fileExists(folder + "img1.ppm")) GTEST_SKIP() << "no " << folder;
    fl_register_images();
    TempDir dir;
    for (const char* k : {"1", "2"})
        ASSERT_EQ(
            testutil::runFeatures(
                {"computeFeatures", folder + "img" + k + ".ppm", dir.file(std::string(k) + ".f"), "2"}, dir.path())
                .status,
            0);
    ASSERT_EQ(
        testutil::runFeatures({"matchFeatures", dir.file("1.f"), dir.file("2.f"), "0.6", dir.file("m"), "2"}).status,
        0);
    testutil::RunResult r =
        testutil::runFeatures({"drawMatches", folder + "img1.ppm", folder + "img2.ppm", dir.file("1.f"),
                               dir.file("2.f"), dir.file("m"), dir.file("out.png"), folder + "H1to2p"});
    ASSERT_EQ(r.status, 0) << r.out;
    int matches = 0, correct = 0, incorrect = 0;
    // Reading starts at the first ": ", which skips the path in "wrote PATH: ...". Three
    // conversions are required, so the output must hold the judged form with all three counts.
    ASSERT_EQ(sscanf(r.out.c_str() + r.out.find(": "), ": %d matches, %d correct, %d incorrect", &matches, &correct,
                     &incorrect),
              3);
    std::string matchFile = testutil::readFile(dir.file("m"));
    // The match file opens with its count, so its first line must agree with the number
    // drawMatches reports. The checks below avoid exact figures: every match is judged one way or
    // the other, and at least one is correct.
    EXPECT_EQ(matchFile.substr(0, matchFile.find('\n')), std::to_string(matches));
    EXPECT_EQ(correct + incorrect, matches);
    EXPECT_GT(correct, 0);
    RgbImage picture;
    ASSERT_TRUE(loadRgbImage(dir.file("out.png"), picture));
    EXPECT_EQ(picture.width, matchPictureLayout(RgbImage(800, 640)).rightOffset + 800);
}

}  // namespace
