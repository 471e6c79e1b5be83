// evaluate and mergeEvaluations end to end: layouts, sources, same bytes, bad input, the figure.
#include <gtest/gtest.h>

#include <FL/Fl_Shared_Image.H>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "pictures/rgbImage.h"
#include "testUtil.h"

using namespace features;

namespace {

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::TempDir;

// Views 1..count of the shipped sequence, in the Oxford or the HPatches layout.
void copySequence(const std::string& folder, int count, bool hpatches) {
    // Creates missing parent folders too, so a nested name such as data/hp/v_two works. copy_file
    // throws when its target exists, so each sequence must go to a folder that does not hold these
    // files yet.
    fs::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
        const std::string k = std::to_string(n);
        // View 2 becomes img2.ppm with H1to2p in the Oxford layout, and 2.ppm with H_1_2 in the
        // HPatches layout. View 1 gets no homography file, since the others all start from it.
        fs::copy_file(testutil::repoData("coffee/img" + k + ".ppm"), folder + (hpatches ? "/" : "/img") + k + ".ppm");
        if (n > 1)
            fs::copy_file(testutil::repoData("coffee/H1to" + k + "p"),
                          folder + (hpatches ? "/H_1_" : "/H1to") + k + (hpatches ? "" : "p"));
    }
}

using testutil::csvRows;

// Zero-based columns of a row in the CSV; column 0 is the feature source. kMma1 is the first of
// ten accuracy columns, 10 to 19, one for each whole-pixel threshold from 1 to 10.
constexpr int kSequence = 1, kView = 2, kMatchingScore = 9, kMma1 = 10, kAuc = 20, kMeanError = 21, kSequenceIndex = 24;

// The sequences are created out of path order on purpose: z_oxford first, then v_two before i_one.
// The rows must still come as hp/i_one, hp/v_two, z_oxford, with positions 0, 1 and 2, even with
// two threads.
TEST(Evaluate, FindsBothLayoutsInPathOrderAndNamesSequencesByRelativePath) {
    TempDir dir;
    const std::string data = dir.file("data");
    copySequence(data + "/z_oxford", 3, false);
    testutil::writeFile(data + "/z_oxford/H1to4p", "1 0 0 0 1 0 0 0 1\n");  // no img4: no pair
    copySequence(data + "/hp/v_two", 2, true);
    copySequence(data + "/hp/i_one", 3, true);
    copySequence(data + "/lonely", 1, false);  // image 1 alone is no sequence
    RunResult r = testutil::runFeatures({"evaluate", data, "--csv", dir.file("out.csv"), "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> seen;
    // csvRows gives data rows without the header, so the first entry is already a result.
    for (const auto& row : csvRows(testutil::readFile(dir.file("out.csv"))))
        seen.push_back(row[0] + " " + row[kSequence] + " " + row[kView] + " " + row[kSequenceIndex]);
    EXPECT_EQ(seen, (std::vector<std::string>{"harris hp/i_one 2 0", "harris hp/i_one 3 0", "harris hp/v_two 2 1",
                                              "harris z_oxford 2 2", "harris z_oxford 3 2"}));
    // These lines count pairs, not sequences: i_one has three views and so two pairs, v_two has
    // one. z_oxford has neither prefix and adds its two pairs only to the total, 2 + 1 + 2 = 5.
    EXPECT_NE(r.out.find("  i_ sequences     2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  v_ sequences     1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  all pairs        5"), std::string::npos) << r.out;

    // A dataset that is itself a sequence goes by its own folder name, with or without a slash.
    for (const std::string& root : {data + "/z_oxford", data + "/z_oxford/"}) {
        // With the root itself as the sequence its relative path has no name to offer, and a
        // trailing slash must not lead to an empty one either.
        r = testutil::runFeatures({"evaluate", root, "--csv", dir.file("one.csv")});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(csvRows(testutil::readFile(dir.file("one.csv")))[0][kSequence], "z_oxford");
    }
}

// A pair's auc and mean_error are the figures roc writes and testMatch prints for the same lists.
// At whole pixels, as the commands judge matches, the area and the error are theirs.
TEST(Evaluate, FileSourcesGiveWhatRocAndTestMatchGive) {
    // One feature set described twice: pattern is how evaluate finds its files, first and
    // secondFormat are how the single-pair commands are given them. secondFormat is a printf
    // format with one %d for the view.
    struct Source {
        std::string dataset, pattern, rocCommand, testCommand, first, secondFormat;
    };
    std::vector<Source> sources = {{testutil::repoData("coffee"), "features:{dir}/img{n}.f", "roc", "testMatch",
                                    testutil::repoData("coffee/img1.f"), testutil::repoData("coffee/img%d.f")}};
    const std::string sift = testutil::sharedData("sift/coffee");
    // The larger key set is optional. Its last view's file stands for the whole set, and without
    // it only the shipped coffee features are compared.
    if (testutil::fileExists(sift + "/img6.key"))
        sources.push_back({testutil::sharedData("sequences/coffee"),
                           "keys:" + testutil::sharedData("sift") + "/{seq}/img{n}.key", "rocSIFT", "testSIFTMatch",
                           sift + "/img1.key", sift + "/img%d.key"});
    TempDir dir;
    for (const Source& source : sources) {
        for (const std::string matchType : {"1", "2"}) {
            SCOPED_TRACE(source.pattern + " match type " + matchType);
            RunResult r =
                testutil::runFeatures({"evaluate", source.dataset, "--features", source.pattern, "--match-type",
                                       matchType, "--integer-positions", "--csv", dir.file("out.csv")});
            ASSERT_EQ(r.status, 0) << r.out;
            const auto rows = csvRows(testutil::readFile(dir.file("out.csv")));
            // Six views make five pairs, views 2 to 6 against view 1.
            ASSERT_EQ(rows.size(), 5u);
            for (const auto& row : rows) {
                char second[4096];
                snprintf(second, sizeof second, source.secondFormat.c_str(), std::stoi(row[kView]));
                const std::string H = source.dataset + "/H1to" + row[kView] + "p";
                RunResult roc = testutil::runFeatures(
                    {source.rocCommand, source.first, second, H, matchType, dir.file("r.roc"), dir.file("r.auc")});
                ASSERT_EQ(roc.status, 0) << roc.out;
                // Compares text, not numbers: the CSV cell plus a line end must be the whole r.auc
                // file, so both commands must also print the same digits.
                EXPECT_EQ(row[kAuc] + "\n", testutil::readFile(dir.file("r.auc"))) << "view " << row[kView];
                RunResult test = testutil::runFeatures({source.testCommand, source.first, second, H, matchType});
                ASSERT_EQ(test.status, 0) << test.out;
                // Takes the last line of the output. The search starts at size - 2 to step over
                // the final line end: for "ab\ncd\n", of 6 characters, it starts at 4, finds the
                // line end at 2, and the text from 3 on is "cd\n".
                EXPECT_EQ(row[kMeanError] + "\n", test.out.substr(test.out.rfind('\n', test.out.size() - 2) + 1));
            }
        }
    }
}

// Sources with sub-pixel positions are measured at them: the shipped SIFT keys' accuracy at one
// pixel rises above their rounded positions', everything else at whole pixels stays; and the
// matching score is one-to-one, at most 1 even where copies of a corner on several levels match.
TEST(Evaluate, MeasuresAtThePrecisionOfTheSourceAndOneToOne) {
    TempDir dir;
    const std::string data = dir.file("coffee");
    std::filesystem::create_directory(data);
    for (const char* name : {"img1.ppm", "img2.ppm", "img3.ppm", "H1to2p", "H1to3p"})
        std::filesystem::copy_file(testutil::repoData(std::string("coffee/") + name), data + "/" + name);
    // The keys are shipped beside the coffee folder under other names. They are copied in as
    // img1.key to img3.key so that the {dir}/img{n}.key pattern finds them next to the images.
    for (int n = 1; n <= 3; ++n)
        std::filesystem::copy_file(testutil::repoData("coffee-img" + std::to_string(n) + ".key"),
                                   data + "/img" + std::to_string(n) + ".key");
    const std::vector<std::string> sources = {"--features", "keys:{dir}/img{n}.key", "--features", "oriented-corners"};
    std::vector<std::string> args = {"evaluate", data};
    args.insert(args.end(), sources.begin(), sources.end());
    args.insert(args.end(), {"--csv", dir.file("precise.csv")});
    ASSERT_EQ(testutil::runFeatures(args).status, 0);
    // The last argument is still the CSV path of the first run. It has to be replaced before the
    // flag is appended, or back() would name the flag.
    args.back() = dir.file("whole.csv");
    args.push_back("--integer-positions");
    ASSERT_EQ(testutil::runFeatures(args).status, 0);
    const auto precise = csvRows(testutil::readFile(dir.file("precise.csv")));
    const auto whole = csvRows(testutil::readFile(dir.file("whole.csv")));
    // Two sources times two pairs. Both files list the rows in the same order, so row r of one can
    // be compared with row r of the other.
    ASSERT_EQ(precise.size(), 4u);
    ASSERT_EQ(whole.size(), 4u);
    for (std::size_t r = 0; r < precise.size(); ++r) {
        SCOPED_TRACE(precise[r][0] + " view " + precise[r][kView]);
        // Strictly greater, and for the corners as well as for the keys: if the flag had no
        // effect, the two figures would be equal and this would fail.
        EXPECT_GT(std::stod(precise[r][kMma1]), std::stod(whole[r][kMma1]));
        for (const auto* row : {&precise[r], &whole[r]}) EXPECT_LE(std::stod((*row)[kMatchingScore]), 1.0);
    }
}

// Runs evaluate and mergeEvaluations on four generated sequences and compares everything they
// write. The sequences are made once for the whole suite and shared through data_, so tests must
// only read them; a test that needs changed data copies it into its own dir. run() performs one
// command and collects its outputs, and expectSame() compares two such sets byte by byte.
class EvaluateOutputs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new TempDir;
        for (int seed = 1; seed <= 4; ++seed) {
            // The seed is both the last argument and part of the folder's name, so made-1 to
            // made-4 are four different sequences from the same image. Tests refer to these names,
            // for instance to exclude made-2.
            RunResult r = testutil::runFeatures({"makeSequence", testutil::repoData("coffee/img1.ppm"),
                                                 data_->file("made-" + std::to_string(seed)), std::to_string(seed)});
            ASSERT_EQ(r.status, 0) << r.out;
        }
    }
    static void TearDownTestSuite() { delete data_; }

    // What one run leaves behind, as raw text. table is standard output; the others are files.
    struct Outputs {
        std::string table, csv, json, svg, settings;
    };
    // One run with the given extra arguments, its outputs read back.
    Outputs run(const std::string& command, std::vector<std::string> args) {
        // A new number for each call keeps the outputs of several runs in one test apart. The
        // option's name without its dashes completes the path, so the first run writes 0csv, 0json
        // and 0plot.
        const std::string stem = dir.file(std::to_string(runs++));
        for (const std::string option : {"--csv", "--json", "--plot"}) {
            // mergeEvaluations takes its output table as the first positional argument, not as an
            // option. After a merge the caller must therefore fill in csv and settings itself.
            if (option == "--csv" && command == "mergeEvaluations") continue;
            args.push_back(option);
            args.push_back(stem + option.substr(2));
        }
        // Goes in last: callers pass only the arguments, and the command name has to stand before
        // all of them.
        args.insert(args.begin(), command);
        RunResult r = testutil::runFeatures(args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        // The settings file's name replaces a .csv ending, so out.csv goes with out.settings.json.
        // The name 0csv has no such ending, and the suffix is simply added to it.
        return Outputs{r.out, testutil::readFile(stem + "csv"), testutil::readFile(stem + "json"),
                       testutil::readFile(stem + "plot"), testutil::readFile(stem + "csv.settings.json")};
    }
    static void expectSame(const Outputs& a, const Outputs& b) {
        EXPECT_EQ(a.table, b.table);
        EXPECT_EQ(a.csv, b.csv);
        EXPECT_EQ(a.json, b.json);
        EXPECT_EQ(a.svg, b.svg);
        EXPECT_EQ(a.settings, b.settings);
    }

    // Set in SetUpTestSuite and deleted in TearDownTestSuite, so it is valid only while this
    // suite's tests run.
    static TempDir* data_;
    TempDir dir;
    // Starts at 0 in every test, since gtest builds a new fixture object for each. That is enough
    // because dir is new as well.
    int runs = 0;
    const std::vector<std::string> sources = {"--features", "harris", "--features", "dummy"};
    // Today's measures, and the published protocols' options together.
    const std::vector<std::vector<std::string>> protocols = {
        {}, {"--ransac-threshold", "0.5,1,3", "--resize", "short:150", "--exclude", "made-2", "--corners", "edges"}};
};

TempDir* EvaluateOutputs::data_ = nullptr;

TEST_F(EvaluateOutputs, SameBytesForAnyThreadCount) {
    for (const std::vector<std::string>& protocol : protocols) {
        std::vector<std::string> args = {data_->path()};
        args.insert(args.end(), sources.begin(), sources.end());
        args.insert(args.end(), protocol.begin(), protocol.end());
        // Works on a copy of the arguments, so one --threads value does not pile up on the next.
        auto with = [&](const char* threads) {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"--threads", threads});
            return run("evaluate", a);
        };
        const Outputs one = with("1");
        // Sources times sequences times pairs: 2 x 4 x 5 = 40 rows, or 2 x 3 x 5 = 30 when the
        // protocol excludes made-2. Without this check, equally empty outputs would also pass as
        // the same bytes.
        EXPECT_EQ(csvRows(one.csv).size(), 2u * (protocol.empty() ? 4u : 3u) * 5u);
        expectSame(one, with("2"));
        expectSame(one, with("5"));
        expectSame(one, with("7"));
        // The default comes from FEATURES_THREADS, which the program inherits.
        setenv("FEATURES_THREADS", "3", 1);
        const Outputs fromEnvironment = run("evaluate", args);
        // Cleared at once, so that later runs in this process do not inherit the setting.
        unsetenv("FEATURES_THREADS");
        expectSame(one, fromEnvironment);
    }
}

// Whether text ends with the last progress line: "\revaluate: 8/8 sequence runs done, M:SS
// elapsed", then erasing the rest of the line, then the line's end.
bool endsWithFinalProgress(const std::string& text) {
    const std::string start = "\revaluate: 8/8 sequence runs done, ";
    // The program's line end arrives as \r\n because a terminal puts a carriage return before each
    // newline.
    const std::string end = " elapsed\033[K\r\n";
    // Searches from the back, since every redraw adds another copy of the line to the captured
    // text.
    const std::size_t at = text.rfind(start);
    // The length is tested before compare: with a text shorter than the ending, the unsigned
    // subtraction would wrap round to a huge position.
    if (at == std::string::npos || text.size() < end.size() ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return false;
    // What is left between the two fixed parts, such as "0:07".
    const std::string time = text.substr(at + start.size(), text.size() - end.size() - at - start.size());
    const std::size_t colon = time.find(':');
    // An empty part needs its own test, as searching it for a non-digit finds nothing and would
    // let it through.
    auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    // The colon and two digits make 3 characters: in "0:07" the colon is at 1 and 4 - 1 = 3.
    // Minutes may have any number of digits, but at least one.
    return colon != std::string::npos && digits(time.substr(0, colon)) && time.size() - colon == 3 &&
           digits(time.substr(colon + 1));
}

// Standard error a terminal (util-linux's script gives it one): the progress line shows there,
// redrawn in place, and ends with every run counted; the table still goes to standard output.
TEST_F(EvaluateOutputs, ProgressShowsOnATerminal) {
    if (system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script is absent";
    const std::string table = dir.file("table.txt");
    // Standard output is redirected inside the command that script runs, so only standard error
    // reaches the terminal. Two sources on four sequences make the 8 runs that the progress line
    // counts.
    const std::string command = std::string(FEATURES_BIN) + " evaluate " + data_->path() +
                                " --features harris --features dummy --threads 2 >" + table;
    // script's -e passes on the exit status of the command, which is what makes the pclose check
    // below say something about evaluate. -q leaves out script's own messages, and the recording
    // goes to /dev/null.
    FILE* terminal = popen(("script -qec '" + command + "' /dev/null").c_str(), "r");
    ASSERT_NE(terminal, nullptr);
    std::string shown;
    char buffer[4096];
    // Reads to the end before pclose, so the command can finish writing. The output is appended by
    // length, not as a C string.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, terminal)) > 0;) shown.append(buffer, n);
    EXPECT_EQ(pclose(terminal), 0) << shown;
    // rfind with position 0 can match only at the very start, so nothing may come before the first
    // progress line, which is drawn before any run is done.
    EXPECT_EQ(shown.rfind("\revaluate: 0/8 sequence runs done, 0:00 elapsed", 0), 0u) << shown;
    EXPECT_TRUE(endsWithFinalProgress(shown)) << shown;
    // The redraws return with \r, so the only newline is the last character.
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "one line, ended once: " << shown;
    EXPECT_NE(testutil::readFile(table).find("all pairs"), std::string::npos);
}

TEST_F(EvaluateOutputs, MergedShardsGiveTheSingleRunsBytes) {
    for (const std::vector<std::string>& protocol : protocols) {
        std::vector<std::string> args = {data_->path()};
        args.insert(args.end(), sources.begin(), sources.end());
        args.insert(args.end(), protocol.begin(), protocol.end());
        // The reference: one unsharded run with the same options, which every merge below must
        // reproduce.
        const Outputs single = run("evaluate", args);
        // Three shards of four sequences, and six, two of which hold no sequence at all.
        for (int count : {3, 6}) {
            // The first argument of mergeEvaluations is its output; the parts follow it.
            std::vector<std::string> parts = {dir.file("merged-" + std::to_string(count) + ".csv")};
            for (int k = count - 1; k >= 0; --k) {  // any order of parts
                std::vector<std::string> a = args;
                // Shards count from zero: with three of them the values are 2/3, 1/3 and 0/3 in
                // this loop.
                a.insert(a.end(), {"--shard", std::to_string(k) + "/" + std::to_string(count)});
                const std::string part = dir.file("part-" + std::to_string(count) + "-" + std::to_string(k) + ".csv");
                a.insert(a.end(), {"--csv", part});
                a.insert(a.begin(), "evaluate");
                ASSERT_EQ(testutil::runFeatures(a).status, 0);
                parts.push_back(part);
            }
            Outputs merged = run("mergeEvaluations", parts);
            // run() cannot know where a merge puts its table, so both files are read here. The
            // settings file stands beside merged-3.csv as merged-3.settings.json.
            merged.csv = testutil::readFile(parts[0]);
            merged.settings = testutil::readFile(dir.file("merged-" + std::to_string(count) + ".settings.json"));
            expectSame(single, merged);
        }
    }
}

// Mutual neighbours come from the nearest candidates, which the ratio test picks exactly as
// nearest-neighbour matching does: the accuracy cannot depend on the match type.
TEST_F(EvaluateOutputs, MeanMatchingAccuracyDoesNotDependOnTheMatchType) {
    // Indexed by match type, then row, then column.
    std::vector<std::vector<std::vector<std::string>>> runs;
    for (const std::string matchType : {"1", "2"}) {
        RunResult r = testutil::runFeatures(
            {"evaluate", data_->path(), "--match-type", matchType, "--csv", dir.file("type" + matchType + ".csv")});
        ASSERT_EQ(r.status, 0) << r.out;
        runs.push_back(csvRows(testutil::readFile(dir.file("type" + matchType + ".csv"))));
    }
    // No source is named, so the default one alone gives 4 sequences x 5 pairs = 20 rows.
    ASSERT_EQ(runs[0].size(), 20u);
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
        const auto& a = runs[0][k];
        const auto& b = runs[1][k];
        // Columns 10 to 19, the accuracies at the ten thresholds, compared as text. Column 23 must
        // not change with the match type either.
        EXPECT_EQ(std::vector<std::string>(a.begin() + 10, a.begin() + 20),
                  std::vector<std::string>(b.begin() + 10, b.begin() + 20));
        EXPECT_EQ(a[23], b[23]);
        // The area does depend on the match type. If it were equal too, the option might have been
        // ignored and the equalities above would prove nothing.
        EXPECT_NE(a[kAuc], b[kAuc]);
    }
}

TEST_F(EvaluateOutputs, BadInputIsOneLineAndWritesNothing) {
    const std::string data = data_->path();
    // Every refused command is pointed at this folder, so a look at its contents shows whether
    // anything was written.
    const std::string out = dir.file("out");
    fs::create_directory(out);
    fs::create_directory(dir.file("empty"));
    // The file exists before the run, so evaluate also has to replace a file that is already
    // there.
    testutil::writeFile(dir.file("good.csv"), "");
    ASSERT_EQ(testutil::runFeatures({"evaluate", data + "/made-1", "--csv", dir.file("good.csv")}).status, 0);
    const std::string good = testutil::readFile(dir.file("good.csv"));
    // The header with its line end. The next line cuts out the first data row, also with its line
    // end, so broken files can be put together from valid pieces.
    const std::string header = good.substr(0, good.find('\n') + 1);
    const std::string row = good.substr(header.size(), good.find('\n', header.size()) + 1 - header.size());
    // Each entry is a file name and contents with one thing wrong, so the refusal can be traced to
    // that one thing.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"noHeader", row},
        {"shortRow", header + "harris,a,2,1\n"},
        {"badCount", header +
                         [&] {
                             // The first ",2," in the row is its view number, which turns into a
                             // letter.
                             std::string r = row;
                             return r.replace(r.find(",2,"), 3, ",x,");
                         }()},
        {"unclosedQuote", header + "\"harris,a\n"},
        {"noLineEnd", header + row.substr(0, row.size() - 1)},
        {"twice", header + row + row},
        {"longRow", header + std::string((1 << 20) + 2, 'x')},
        {"tooLarge", header},
        // Position 0 under a second, long name: the message shows 200 bytes of it.
        {"longName", header + row +
                         [&] {
                             std::string r = row;
                             return r.replace(r.find(",made-1,"), 8, "," + std::string(100000, 'n') + ",");
                         }()},
    };
    for (const auto& part : parts) testutil::writeFile(dir.file(part.first), part.second);
    // Its rows are good; only the settings file beside it is at fault, cut off before the closing
    // brace.
    testutil::writeFile(dir.file("bad.csv"), good);
    testutil::writeFile(dir.file("bad.settings.json"), "{\n  \"features\": [\"harris\"]\n");
    // Sparse: refused by its size, not read.
    fs::resize_file(dir.file("tooLarge"), std::uintmax_t(2) << 30);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string csv = out + "/x.csv";
    // Each command has one fault, and the message is the start of the line it must print. Where a
    // message ends in \n, it is the whole line.
    std::vector<Case> cases = {
        {{"evaluate", "--csv", csv}, "usage: "},
        {{"evaluate", dir.file("absent"), "--csv", csv}, "couldn't read dataset "},
        {{"evaluate", dir.file("empty"), "--csv", csv}, "no sequence in dataset "},
        {{"evaluate", data, "--features", "sift", "--csv", csv}, "unknown feature source sift"},
        {{"evaluate", data, "--features", "keys:{dir}/img.key", "--csv", csv}, "unknown feature source keys:"},
        {{"evaluate", data, "--features", "features:{dir}/{name}{n}.f", "--csv", csv}, "unknown feature source"},
        {{"evaluate", data, "--features", "harris", "--features", "harris", "--csv", csv},
         "feature source harris given twice"},
        {{"evaluate", data, "--match-type", "3", "--csv", csv}, "bad --match-type 3"},
        {{"evaluate", data, "--ratio", "x", "--csv", csv}, "bad --ratio x"},
        {{"evaluate", data, "--ransac-iterations", "0", "--csv", csv}, "bad --ransac-iterations 0"},
        {{"evaluate", data, "--ransac-threshold=-1", "--csv", csv}, "bad --ransac-threshold -1"},
        {{"evaluate", data, "--radius=-1", "--csv", csv}, "bad --radius -1"},
        {{"evaluate", data, "--ransac-threshold", "1,1", "--csv", csv}, "bad --ransac-threshold 1,1: "},
        {{"evaluate", data, "--ransac-threshold", "0.5,", "--csv", csv}, "bad --ransac-threshold 0.5,: "},
        {{"evaluate", data, "--resize", "short:0", "--csv", csv}, "bad --resize short:0: "},
        {{"evaluate", data, "--resize", "wide:100", "--csv", csv}, "bad --resize wide:100: "},
        {{"evaluate", data, "--corners", "middle", "--csv", csv}, "bad --corners middle: centres or edges\n"},
        {{"evaluate", data, "--exclude", "", "--csv", csv}, "bad --exclude: an empty sequence name\n"},
        {{"evaluate", data, "--exclude", "made-1", "--exclude", "made-9", "--csv", csv},
         "no sequence made-9 in dataset " + data + " to exclude\n"},
        {{"evaluate", data, "--csv", out + "/x.csv", "--json", out + "/x.settings.json"},
         out + "/x.settings.json is named for two outputs"},
        {{"mergeEvaluations", csv, dir.file("bad.csv")},
         "couldn't read settings file " + dir.file("bad.settings.json") + ": not settings as evaluate writes them\n"},
        {{"evaluate", data, "--threads", "0", "--csv", csv}, "bad --threads 0"},
        {{"evaluate", data, "--shard", "2/2", "--csv", csv}, "bad --shard 2/2"},
        {{"evaluate", data, "--shard", "1", "--csv", csv}, "bad --shard 1"},
        {{"evaluate", data, "--colour", "red", "--csv", csv}, "unknown option --colour"},
        {{"evaluate", data, "--csv", csv, "--json", csv}, csv + " is named for two outputs"},
        {{"evaluate", data, "--csv", out + "/no/x.csv"}, "couldn't write " + out + "/no/x.csv: no such folder"},
        // The folder exists but the name is taken by a folder: refused before the work.
        {{"evaluate", data + "/made-1", "--csv", out + "/taken"},
         "won't write " + out + "/taken: it is not a regular file"},
        {{"mergeEvaluations", csv},
         std::string("usage: ") + FEATURES_BIN +
             " mergeEvaluations OUT.csv PART.csv ... [--json FILE] [--plot FILE.svg] "
             "[--report DIR]\n"},
        {{"mergeEvaluations", "", dir.file("good.csv")}, "bad OUT.csv: an empty file name\n"},
        {{"mergeEvaluations", csv, dir.file("good.csv"), ""}, "bad PART.csv: an empty file name\n"},
        {{"mergeEvaluations", csv, dir.file("absent.csv")},
         "couldn't read evaluation file " + dir.file("absent.csv") + ": No such file or directory\n"},
        {{"mergeEvaluations", csv, out}, "couldn't read evaluation file " + out + ": not a regular file\n"},
        {{"mergeEvaluations", csv, dir.file("longName")},
         "couldn't merge: sequence position 0 holds both made-1 and " + std::string(200, 'n') + "\u2026\n"},
        {{"mergeEvaluations", dir.file("good.csv"), dir.file("good.csv")}, "won't overwrite "},
        {{"mergeEvaluations", csv, dir.file("good.csv"), dir.file("good.csv")}, "couldn't merge: view 2 of made-1"},
    };
    for (const auto& part : parts) {
        const std::string message = "couldn't read evaluation file " + dir.file(part.first) + ": ";
        // This part already has a case above with its exact message, as its fault shows only when
        // the rows are merged.
        if (part.first == "longName") continue;
        // Names a second output as well, so a refused merge is shown to leave neither file. The
        // part with a repeated row reads well and fails later than the others, hence its different
        // message.
        cases.push_back({{"mergeEvaluations", csv, dir.file(part.first), "--json", out + "/x.json"},
                         part.first == "twice" ? "couldn't merge: " : message});
    }
    // A folder where one case wants its CSV. It must exist before the loop, and it is the one
    // entry the loop expects to find in the output folder.
    fs::create_directory(out + "/taken");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures(c.args), c.message));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
        // Checked after every command, so a stray file is reported with the case that left it.
        EXPECT_EQ(left, std::vector<std::string>{"taken"});
    }
    // One case gives good.csv as output and as part, and the refusal must come before the file is
    // touched.
    EXPECT_EQ(testutil::readFile(dir.file("good.csv")), good);
}

// --exclude-large leaves out the HPatches sequences the published tables drop, --exclude others by
// their last name part; positions count the sequences left, so that shards of the same options merge.
TEST_F(EvaluateOutputs, ExcludedSequencesAreLeftOutBeforeTheShards) {
    for (const char* name : {"i_dc", "i_keep", "v_talent", "v_keep", "v_other"}) {
        fs::create_directories(dir.file(std::string("hp/") + name));
        // The target folder already exists, so the contents of made-1 are copied into it and not a
        // made-1 folder below it.
        fs::copy(data_->path() + "/made-1", dir.file(std::string("hp/") + name), fs::copy_options::recursive);
    }
    // Of the five, --exclude-large drops i_dc and v_talent, and --exclude drops v_other.
    const RunResult r = testutil::runFeatures({"evaluate", dir.file("hp"), "--exclude-large", "--exclude", "v_other",
                                               "--features", "dummy", "--csv", dir.file("left.csv")});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> seen;
    // Keeping view 2 only gives one entry for each sequence.
    for (const auto& row : csvRows(testutil::readFile(dir.file("left.csv"))))
        if (row[kView] == "2") seen.push_back(row[kSequence] + " " + row[kSequenceIndex]);
    // Positions are 0 and 1 with no gaps. Numbered before the exclusion, i_keep would be 1, as
    // i_dc comes before it in path order.
    EXPECT_EQ(seen, (std::vector<std::string>{"i_keep 0", "v_keep 1"}));
    EXPECT_NE(r.out.find("exclude [\"v_other\"], exclude large true,"), std::string::npos) << r.out;
}

// Parts that no set of shards of one run writes: a shard left out, shards run with other sources,
// a part cut short at a row boundary.
TEST_F(EvaluateOutputs, MergeRefusesPartsNoRunWrites) {
    std::vector<std::string> args = {"evaluate", data_->path(), "--features", "harris", "--features", "dummy"};
    std::vector<std::string> shards;
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        // The name uses the size before the push, which gives part0, part1 and part2. The --csv
        // argument below reads the same name back from the end of the list.
        shards.push_back(dir.file("part" + std::to_string(shards.size()) + ".csv"));
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--shard", shard, "--csv", shards.back()});
        ASSERT_EQ(testutil::runFeatures(a).status, 0);
    }
    // The same shard as part1, so the positions fit the other two parts and only the sources
    // differ.
    ASSERT_EQ(testutil::runFeatures({"evaluate", data_->path(), "--features", "harris", "--shard", "1/3", "--csv",
                                     dir.file("harrisOnly.csv")})
                  .status,
              0);
    // Without its last row, dummy lacks a view that harris has; its settings are the shard's.
    const std::string whole = testutil::readFile(shards[0]);
    // Drops the last row. The search starts before the final line end and finds the one that
    // closes the row before it, which is kept, so the file still ends at a row boundary.
    testutil::writeFile(dir.file("cut.csv"), whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1));
    // With part0's settings beside it, the cut part gets past the comparison of settings, and the
    // missing view is what has to be noticed.
    testutil::writeFile(dir.file("cut.settings.json"), testutil::readFile(dir.file("part0.settings.json")));
    // Parts without settings files are merged by their rows alone.
    std::vector<std::string> bare;
    for (const std::string& part : {shards[0], dir.file("harrisOnly.csv"), shards[2]}) {
        // New names such as bare-part0.csv have no settings file beside them. With the original
        // names the settings would be found and the row checks not reached.
        bare.push_back(dir.file("bare-" + fs::path(part).filename().string()));
        testutil::writeFile(bare.back(), testutil::readFile(part));
    }
    const std::string out = dir.file("merged.csv");
    struct Case {
        std::vector<std::string> parts;
        std::string message;
    };
    // In order: a gap in the sequence positions, settings that differ, sources that differ in the
    // rows alone, a mix of parts with and without settings, and a view missing under one source.
    const std::vector<Case> cases = {
        {{shards[0], shards[2]}, "couldn't merge: no rows for sequence position 1 (a shard not run"},
        {{shards[0], dir.file("harrisOnly.csv"), shards[2]},
         "couldn't merge: " + shards[0] + " and " + dir.file("harrisOnly.csv") +
             " were made with different settings: features [\"harris\", \"dummy\"] and [\"harris\"]"},
        {bare, "couldn't merge: " + bare[0] + " holds feature sources harris, dummy but " + bare[1] + " holds harris"},
        {{bare[0], shards[1], bare[2]},
         "couldn't merge: " + bare[0] + " has no settings file " + dir.file("bare-part0.settings.json") + ", which " +
             shards[1] + " has"},
        {{dir.file("cut.csv"), shards[1], shards[2]}, "couldn't merge: dummy has no view "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a = {"mergeEvaluations", out};
        a.insert(a.end(), c.parts.begin(), c.parts.end());
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures(a), c.message));
        EXPECT_FALSE(fs::exists(out));
    }
    // The same three shards, complete and with their settings, do merge. So the refusals above
    // came from the parts, and the result serves as the reference for the merge without settings.
    ASSERT_EQ(testutil::runFeatures({"mergeEvaluations", out, shards[0], shards[1], shards[2]}).status, 0);

    // Shards without settings files merge by their rows, but not beside a settings file they would
    // leave naming other settings.
    std::vector<std::string> a = {"mergeEvaluations", dir.file("stale.csv")};
    for (std::size_t k = 0; k < shards.size(); ++k) {
        a.push_back(dir.file("bare-shard" + std::to_string(k) + ".csv"));
        testutil::writeFile(a.back(), testutil::readFile(shards[k]));
    }
    ASSERT_EQ(testutil::runFeatures(a).status, 0);
    // The table is the same with or without settings files, but without them the merge has no
    // settings to write down, so none appear beside it.
    EXPECT_EQ(testutil::readFile(dir.file("stale.csv")), testutil::readFile(out));
    EXPECT_FALSE(fs::exists(dir.file("stale.settings.json")));
    testutil::writeFile(dir.file("stale.settings.json"), testutil::readFile(dir.file("part0.settings.json")));
    // Only the settings file stays behind. With the old table gone, the last check can tell that
    // the refused merge wrote no new one.
    fs::remove(dir.file("stale.csv"));
    EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures(a), "won't merge into " + dir.file("stale.csv") +
                                                                         ": " + dir.file("stale.settings.json") +
                                                                         " beside it names settings the parts do not "
                                                                         "record\n"));
    EXPECT_FALSE(fs::exists(dir.file("stale.csv")));
}

TEST_F(EvaluateOutputs, SequencesThatCannotBeEvaluatedAreNamedAndLeftOut) {
    const std::string data = dir.file("data");
    copySequence(data + "/a-good", 3, false);
    copySequence(data + "/b-short", 3, false);
    // Eight numbers where a homography needs nine.
    testutil::writeFile(data + "/b-short/H1to3p", "1 0 0 0 1 0 0 0\n");
    copySequence(data + "/c-image", 3, false);
    // The header promises 600 x 400 pixels, but only five bytes follow.
    testutil::writeFile(data + "/c-image/img2.ppm", "P6\n600 400\n255\nshort");
    // Two faults in one sequence: the one a run step by step meets first (homographies are read
    // before images) is named, whatever the threads do.
    copySequence(data + "/d-both", 3, false);
    testutil::writeFile(data + "/d-both/img2.ppm", "P6\n600 400\n255\nshort");
    testutil::writeFile(data + "/d-both/H1to3p", "1 0 0 0 1 0 0 0\n");
    // A name that would retitle the terminal and clear the screen is shown escaped.
    const std::string hostile = "e-\x1b]0;owned\x07\x1b[2J";
    copySequence(data + "/" + hostile, 3, false);
    testutil::writeFile(data + "/" + hostile + "/H1to3p", "1 0 0 0 1 0 0 0\n");
    // What stands in an image's place but is no file does not make its sequence vanish.
    copySequence(data + "/f-pipe", 3, false);
    std::filesystem::remove(data + "/f-pipe/img1.ppm");
    // Opening a pipe for reading waits until something opens it for writing, and nothing here
    // does. The run can finish only if the program looks at the kind of file before opening it.
    // The image is removed first because mkfifo fails on an existing name.
    ASSERT_EQ(mkfifo((data + "/f-pipe/img1.ppm").c_str(), 0600), 0);
    copySequence(data + "/g-folder", 3, false);
    std::filesystem::remove(data + "/g-folder/img3.ppm");
    std::filesystem::create_directory(data + "/g-folder/img3.ppm");
    RunResult r;
    // The messages must come in path order with one thread and with three, although the sequences
    // may then finish in another order.
    for (const char* threads : {"1", "3"}) {
        r = testutil::runFeatures({"evaluate", data, "--csv", dir.file("out.csv"), "--threads", threads});
        // The failing status tells of the sequences left out; the table is still written for the
        // good one, as the checks below show.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
        // Position 0 makes this a test of how the output starts: b-short is named first and
        // c-image directly after it.
        EXPECT_EQ(r.out.rfind("skipped sequence b-short: couldn't read nine numbers from homography file " + data +
                                  "/b-short/H1to3p\nskipped sequence c-image: ",
                              0),
                  0u)
            << r.out;
        EXPECT_NE(r.out.find(data + "/c-image/img2.ppm"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nskipped sequence d-both: couldn't read nine numbers from homography file " + data +
                             "/d-both/H1to3p\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nskipped sequence e-\\x1b]0;owned\\x07\\x1b[2J: couldn't read nine numbers"),
                  std::string::npos)
            << r.out;
        // Neither raw control byte may appear anywhere in the output, not only in the message
        // about this sequence.
        EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos);
        for (const char* image : {"f-pipe/img1.ppm", "g-folder/img3.ppm"})
            EXPECT_NE(r.out.find(": image " + data + "/" + image + ": not a regular file\n"), std::string::npos) << r.out;
        // a-good has three views, so its two pairs are all that count.
        EXPECT_NE(r.out.find("  all pairs        2"), std::string::npos) << r.out;
        for (const auto& row : csvRows(testutil::readFile(dir.file("out.csv")))) EXPECT_EQ(row[kSequence], "a-good");
    }

    // A missing key file leaves the sequence out under every source.
    r = testutil::runFeatures({"evaluate", data + "/a-good", "--features", "harris", "--features",
                               "keys:{dir}/img{n}.key", "--csv", dir.file("keys.csv")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("skipped sequence a-good: couldn't load key file " + data + "/a-good/img1.key\n", 0), 0u)
        << r.out;
    EXPECT_EQ(csvRows(testutil::readFile(dir.file("keys.csv"))).size(), 0u);

    // Descriptors that matching cannot compare: views of different lengths, or one view of two.
    const std::string lengths = dir.file("lengths");
    // One feature with a two-number descriptor: the count, the feature's line, the length 2, then
    // the values.
    const std::string two = "1\n2 1 5 5 0\n2\n1 2\n";
    const struct {
        std::string img3;
        std::string problem;
    } cases[] = {
        {"1\n2 1 5 5 0\n3\n1 2 3\n", "view 1 has descriptors of length 2, view 3 of length 3"},
        {"2\n2 1 5 5 0\n2\n1 2\n2 2 6 6 0\n3\n1 2 3\n", "view 3 holds descriptors of lengths 2 and 3"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"a-same", "b-other"}) {
            // a-same keeps equal lengths in all views and must be evaluated; b-other gets its
            // third file replaced below and must be skipped.
            copySequence(lengths + "/" + name, 3, false);
            for (const char* n : {"1", "2", "3"}) testutil::writeFile(lengths + "/" + name + "/img" + n + ".f", two);
        }
        testutil::writeFile(lengths + "/b-other/img3.f", c.img3);
        r = testutil::runFeatures(
            {"evaluate", lengths, "--features", "features:{dir}/img{n}.f", "--csv", dir.file("lengths.csv")});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out.rfind("skipped sequence b-other: " + c.problem + "\n", 0), 0u) << r.out;
        const auto rows = csvRows(testutil::readFile(dir.file("lengths.csv")));
        // Views 2 and 3 of a-same.
        EXPECT_EQ(rows.size(), 2u);
        for (const auto& row : rows) EXPECT_EQ(row[kSequence], "a-same");
        // The next round copies the same sequences again, and copy_file would throw on files that
        // are still there.
        fs::remove_all(lengths);
    }
}

// The figure must open in a real browser: rendered, both sources' colours show up in all four panels.
TEST_F(EvaluateOutputs, PlotRendersInHeadlessChromium) {
    if (system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is absent";
    std::vector<std::string> args = {data_->path()};
    args.insert(args.end(), sources.begin(), sources.end());
    const Outputs outputs = run("evaluate", args);
    const std::string svg = dir.file("figure.svg");
    testutil::writeFile(svg, outputs.svg);
    // The angle brackets tie each title to the text content of an element, so the same words in an
    // attribute would not do.
    EXPECT_NE(outputs.svg.find(">Mean matching accuracy<"), std::string::npos);
    EXPECT_NE(outputs.svg.find(">threshold (pixels)<"), std::string::npos);
    EXPECT_NE(outputs.svg.find(">Homography accuracy<"), std::string::npos);
    EXPECT_NE(outputs.svg.find(">Homography AUC<"), std::string::npos);
    TempDir profile;
    const std::string shot = dir.file("shot.png");
    // timeout ends a browser that hangs, so the test fails instead of waiting for ever. The
    // profile folder is new for each run, and the window size sets the size of the screenshot that
    // the pixel limits below count on.
    std::string command =
        "timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking "
        "--disable-component-update --disable-sync --user-data-dir=" +
        profile.path() + " --screenshot=" + shot + " --window-size=960,960 'file://" + svg + "' >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    // Set this variable to a path to keep the screenshot for a look by eye; an older one there is
    // replaced.
    if (const char* keep = std::getenv("FEATURES_KEEP_PLOT"))
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
    // FLTK has to know the PNG format before the screenshot is loaded.
    fl_register_images();
    RgbImage picture;
    ASSERT_TRUE(loadRgbImage(shot, picture));
    // The palette's first two colours (#1f77b4, #d62728), one per source, in the panels (two rows of
    // two, above the legend): the dummy source's homographies never come within 10 pixels, so its
    // bars in the fourth have no height.
    const struct {
        unsigned char rgb[3];
        // How many panels, counted from the first, must show the colour.
        int panelsShown;
    } colours[] = {{{0x1f, 0x77, 0xb4}, 4}, {{0xd6, 0x27, 0x28}, 3}};
    for (const auto& c : colours) {
        const unsigned char* colour = c.rgb;
        int panels[4] = {0, 0, 0, 0};
        // Stops at row 800 so that the legend, which shows both colours as well, cannot count for
        // a panel.
        for (int y = 0; y < picture.height && y < 800; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const unsigned char* p = picture.at(x, y);
                // Each channel may be off by up to 8, which allows for small differences in
                // rendering.
                if (std::abs(p[0] - colour[0]) > 8 || std::abs(p[1] - colour[1]) > 8 || std::abs(p[2] - colour[2]) > 8)
                    continue;
                // The lower row adds 2 and the right column adds 1: the pixel (500, 500) counts
                // for panel 3, and (100, 500) for panel 2.
                ++panels[(y < 400 ? 0 : 2) + (x < 480 ? 0 : 1)];
            }
        }
        for (int panel = 0; panel < c.panelsShown; ++panel) EXPECT_GT(panels[panel], 100) << panel;
    }
    // A value of zero must still be printed, as a bar without height shows nothing.
    EXPECT_NE(outputs.svg.find(">0.000<"), std::string::npos);
}

}  // namespace
