// plotRoc end to end: the legend's areas, escaping, refused ROC files, and a real browser render.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "pictures/rgbImage.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::TempDir;

// A ROC file of the 102 points roc writes: the given ones, then the last repeated (no more area).
std::string rocFile(const std::vector<std::pair<double, double>>& points) {
    std::string text = "Threshold\tFP Rate\tTP Rate\n";
    char line[128];
    // The 102 rows have thresholds from 0.00 to 1.01. The index is held at the last point once the
    // given ones run out, so points must not be empty: size() - 1 would wrap around.
    for (size_t k = 0; k < 102; ++k) {
        const auto& p = points[std::min(k, points.size() - 1)];
        // %lf writes six decimals, which makes every finite rate used here 8 characters long and
        // each such row 27 bytes; a NaN is written as text containing "nan".
        snprintf(line, sizeof line, "%lf\t%lf\t%lf\n", 0.01 * k, p.first, p.second);
        text += line;
    }
    return text;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Gives each test a fresh folder with two good ROC files whose areas are known by hand, 0.65 and
// 0.5.
class PlotRoc : public ::testing::Test {
protected:
    void SetUp() override {
        // (0,0) (0.5,0.8) (1,1): 0.5·0.8/2 + (0.5·0.8 + 0.5·0.2/2) = 0.65.
        testutil::writeFile(dir.file("bent.roc"), rocFile({{0, 0}, {0.5, 0.8}, {1, 1}}));
        // The name holds the characters that XML reserves, and a blank. The straight diagonal has
        // the area 0.5.
        testutil::writeFile(dir.file("a&b <c>.roc"), rocFile({{0, 0}, {1, 1}}));
    }
    TempDir dir;
};

TEST_F(PlotRoc, LegendNamesEveryFileWithItsAreaEscaped) {
    testutil::RunResult r =
        testutil::runFeatures({"plotRoc", dir.file("out.svg"), dir.file("bent.roc"), dir.file("a&b <c>.roc")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "wrote " + dir.file("out.svg") + ": 2 curves\n");
    std::string svg = testutil::readFile(dir.file("out.svg"));
    EXPECT_NE(svg.find(dir.file("bent.roc") + " (AUC 0.650000)"), std::string::npos);
    EXPECT_NE(svg.find("a&amp;b &lt;c&gt;.roc (AUC 0.500000)"), std::string::npos);
    // The raw name must appear nowhere in the document, not just be escaped in the legend: a bare
    // <c> would open an element.
    EXPECT_EQ(svg.find("<c>"), std::string::npos);
    // A curve is one polyline, so this counts the curves drawn.
    EXPECT_EQ(occurrences(svg, "<polyline"), 2u);
    // The closing tag and its newline are 7 bytes, so the last one found must start 7 bytes before
    // the end, with nothing after it.
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

// The legend's area is the one rocSIFT writes into its AUC file.
TEST_F(PlotRoc, LegendAreaAgreesWithTheAucFile) {
    testutil::RunResult r =
        testutil::runFeatures({"rocSIFT", testutil::repoData("coffee-img1.key"), testutil::repoData("coffee-img2.key"),
                               testutil::repoData("coffee/H1to2p"), "2", dir.file("sift.roc"), dir.file("sift.auc")});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(testutil::runFeatures({"plotRoc", dir.file("out.svg"), dir.file("sift.roc")}).status, 0);
    std::string area = testutil::readFile(dir.file("sift.auc"));
    // Eight characters and a newline; the length is asserted first because the next line cuts the
    // newline off by position.
    ASSERT_EQ(area.size(), 9u);  // "0.dddddd\n"
    EXPECT_NE(testutil::readFile(dir.file("out.svg")).find("(AUC " + area.substr(0, 8) + ")"), std::string::npos);
}

TEST_F(PlotRoc, RefusesBadRocFilesWithOneLineAndWritesNothing) {
    std::string header = "Threshold\tFP Rate\tTP Rate\n";
    const std::string whole = rocFile({{0, 0}, {1, 1}});
    // tooFewPoints drops the last row: the search starts before the final newline and finds the
    // one ending row 101. cutInTheLastNumber drops the last 3 bytes, which leaves 1.0000, still a
    // valid number in a full count of rows, so only the missing end of the line shows the cut.
    // tooLong is 2 MiB of newlines.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"headerOnly", header},
        {"noHeader", "0.0\t0.0\t0.0\n"},
        {"twoNumbers", header + "0.0\t0.0\t0.0\n0.1\t0.5\n"},
        {"words", header + "0.0\tzero\t0.0\n"},
        {"rateAbove", header + "0.0\t0.0\t1.5\n"},
        {"infinite", header + "0.0\tinf\t0.5\n"},
        {"tooFewPoints", whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1)},
        {"cutInTheLastNumber", whole.substr(0, whole.size() - 3)},
        {"tooLong", std::string(2 << 20, '\n')},
    };
    for (const auto& file : files) testutil::writeFile(dir.file(file.first), file.second);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // These fail on the arguments or the output path. The last one names a ROC file as the output,
    // as happens when the output argument is forgotten, and must leave that file alone.
    std::vector<Case> cases = {
        {{"plotRoc", dir.file("out.svg")}, "usage: "},
        {{"plotRoc", dir.file("out.svg"), dir.file("missing")},
         "couldn't read roc file " + dir.file("missing") + ": couldn't open it"},
        {{"plotRoc", dir.file("no/folder/out.svg"), dir.file("bent.roc")},
         "couldn't write " + dir.file("no/folder/out.svg")},
        {{"plotRoc", dir.file("bent.roc"), dir.file("a&b <c>.roc")},
         "won't overwrite " + dir.file("bent.roc") + ": it is not an SVG picture"},
    };
    // Each bad file follows a good one, so all inputs must be read and accepted before the output
    // is created.
    for (const auto& file : files)
        cases.push_back({{"plotRoc", dir.file("out.svg"), dir.file("bent.roc"), dir.file(file.first)},
                         "couldn't read roc file " + dir.file(file.first) + ": "});
    for (const Case& c : cases) {
        testutil::RunResult r = testutil::runFeatures(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_TRUE(testutil::isOneLineRefusal(r, c.message));
        // No case may leave a picture behind, so one that did would also make the later cases fail
        // here.
        EXPECT_FALSE(testutil::fileExists(dir.file("out.svg")));
    }
    // The file named as output by mistake still has its full contents.
    EXPECT_EQ(testutil::readFile(dir.file("bent.roc")), rocFile({{0, 0}, {0.5, 0.8}, {1, 1}}));
}

// roc writes rates of 0 / 0 when an evaluation has no correct or no incorrect matches: such files
// are read back, drawn where defined, and the legend says why there is no area.
TEST_F(PlotRoc, UndefinedRatesAreReadAndNamedInTheLegend) {
    // Undefined TP rates stand for no correct matches, undefined FP rates for no incorrect ones.
    const double nan = std::nan("");
    testutil::writeFile(dir.file("noCorrect.roc"), rocFile({{0, nan}, {0.5, nan}, {1, nan}}));
    testutil::writeFile(dir.file("noIncorrect.roc"), rocFile({{nan, 0}, {nan, 1}}));
    // Makes sure the input really holds "nan" as text; otherwise the checks below would prove
    // nothing.
    ASSERT_NE(testutil::readFile(dir.file("noCorrect.roc")).find("nan"), std::string::npos);
    testutil::RunResult r = testutil::runFeatures(
        {"plotRoc", dir.file("out.svg"), dir.file("bent.roc"), dir.file("noCorrect.roc"), dir.file("noIncorrect.roc")});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string svg = testutil::readFile(dir.file("out.svg"));
    EXPECT_NE(svg.find(dir.file("noCorrect.roc") + " (undefined: no correct matches)"), std::string::npos);
    EXPECT_NE(svg.find(dir.file("noIncorrect.roc") + " (undefined: no incorrect matches)"), std::string::npos);
    // Only bent.roc has points with both rates defined, so it alone gives a curve.
    EXPECT_EQ(occurrences(svg, "<polyline"), 1u);
    // An undefined rate must not reach the drawing as a coordinate.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

// Inputs that never end and outputs that are not files are refused, not waited on.
TEST_F(PlotRoc, SpecialFilesAreRefusedWithoutHanging) {
    testutil::RunResult r = testutil::runFeatures({"plotRoc", dir.file("out.svg"), "/dev/zero"});
    EXPECT_TRUE(testutil::isOneLineRefusal(r, "couldn't read roc file /dev/zero: it is larger than a ROC file can be"));
    // Opening a pipe for writing blocks until someone reads it, so the kind of file has to be
    // checked before a plain open.
    ASSERT_EQ(mkfifo(dir.file("fifo.svg").c_str(), 0600), 0);
    r = testutil::runFeatures({"plotRoc", dir.file("fifo.svg"), dir.file("bent.roc")});
    EXPECT_TRUE(testutil::isOneLineRefusal(r, "won't write " + dir.file("fifo.svg") + ": it is not a regular file"));
    EXPECT_FALSE(testutil::fileExists(dir.file("out.svg")));
}

// A named pipe is read as its writer sends, but one with no writer, or one that stops sending
// before its end, is given up after 3 quiet seconds rather than waited for.
TEST_F(PlotRoc, PipesAreReadUntilTheyEndOrFallQuiet) {
    const std::string whole = rocFile({{0, 0}, {1, 1}});
    // The pauses lie on either side of the 3 second limit: 500 ms must be waited out, 4000 ms must
    // not. Without a writer the byte count and the pause go unused.
    const struct {
        const char* name;
        bool writer;
        std::size_t bytes;  // sent before the pause; the rest after it
        int pauseMilliseconds;
        const char* refusal;  // empty: read
    } cases[] = {
        {"whole", true, whole.size() / 2, 500, ""},
        {"no writer", false, 0, 0, "it could not be read to its end"},
        {"stalls", true, 100, 4000, "it could not be read to its end"},
    };
    // The stalled writer's last write finds the reader gone.
    signal(SIGPIPE, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = dir.file("fifo.roc");
        // Removes the pipe of the case before, since mkfifo fails if the name exists.
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Left without a thread when the case has no writer; joinable() below tells the two apart.
        std::thread writer;
        if (c.writer)
            writer = std::thread([&] {
                // Opening for writing waits for the reader; writes after it left fail quietly.
                const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                // The whole text is 26 + 102 · 27 = 2780 bytes, which fits in a pipe's buffer, so
                // the write doesn't wait for the reader to catch up.
                if (write(fd, whole.data(), c.bytes) == static_cast<ssize_t>(c.bytes)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMilliseconds));
                    (void)!write(fd, whole.data() + c.bytes, whole.size() - c.bytes);
                }
                // Closing is what gives the reader its end of file; in the first case plotRoc can
                // finish only after this.
                close(fd);
            });
        testutil::RunResult r = testutil::runFeatures({"plotRoc", dir.file("out.svg"), fifo});
        // The thread refers to this round's fifo and case, so it must be joined before they go out
        // of scope. It gets past its open only once plotRoc has opened the pipe.
        if (writer.joinable()) writer.join();
        if (c.refusal[0] == '\0') {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "wrote " + dir.file("out.svg") + ": 1 curve\n");
        } else {
            EXPECT_TRUE(
                testutil::isOneLineRefusal(r, "couldn't read roc file " + fifo + ": " + std::string(c.refusal)));
            EXPECT_FALSE(testutil::fileExists(dir.file("out.svg")));
        }
        // Clears the picture so that the next case's check for its absence means something.
        unlink(dir.file("out.svg").c_str());
    }
}

// The document must open in a real browser: rendered, the curves' colours show up.
TEST_F(PlotRoc, RendersInHeadlessChromium) {
    if (system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is absent";
    ASSERT_EQ(
        testutil::runFeatures({"plotRoc", dir.file("out.svg"), dir.file("bent.roc"), dir.file("a&b <c>.roc")}).status,
        0);
    // A profile folder of its own keeps the browser run apart from any profile the user has.
    TempDir profile;
    // The timeout ends a browser that hangs, which then fails the status check. The address is in
    // single quotes for the shell.
    std::string command =
        "timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --user-data-dir=" +
        profile.path() + " --screenshot=" + dir.file("shot.png") + " --window-size=800,600 'file://" +
        dir.file("out.svg") + "' >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    // FLTK can read PNG through its shared images only after this registration.
    fl_register_images();
    RgbImage shot;
    ASSERT_TRUE(loadRgbImage(dir.file("shot.png"), shot));
    EXPECT_EQ(shot.width, 800);
    int blue = 0, red = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = shot.at(x, y);
            // Each test adds 0 or 1. The ranges are wide around (31, 119, 180) and (214, 39, 40)
            // to allow for blended edges, yet leave out white, black and grey.
            blue += p[0] < 60 && p[1] > 100 && p[1] < 140 && p[2] > 160;  // #1f77b4
            red += p[0] > 190 && p[1] < 60 && p[2] < 60;                  // #d62728
        }
    // 200 of the 480,000 pixels asked for is little for a curve, but more than a few stray pixels
    // would give.
    EXPECT_GT(blue, 200);
    EXPECT_GT(red, 200);
}

}  // namespace
