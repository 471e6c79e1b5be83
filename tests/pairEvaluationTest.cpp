// evaluate --pairs end to end on a rendered scene: poses near the truth, the same bytes on every
// thread count and shard split, the pair list's placeholders, refused lines and failed pairs named
// with the rest evaluated, options that do not fit refused; and the pose summaries over rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "engine/evaluate/evaluationReport.h"
#include "testUtil.h"

using namespace features;

namespace {

using testutil::RunResult;
using testutil::TempDir;
using testutil::csvRows;

// Position of a named column in a split CSV row. The general columns come first and the pose
// columns follow them, so a pose name found at k sits at names.size() + k.
std::size_t column(const char* name) {
    const std::vector<std::string>& names = evaluationColumns();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return k;
    const std::vector<std::string> pose = poseColumnNames();
    for (std::size_t k = 0; k < pose.size(); ++k)
        if (pose[k] == name) return names.size() + k;
    // ADD_FAILURE marks the test failed but doesn't stop it. The 0 returned keeps the caller's
    // index within a row that has fields, so an unknown name shows as a failure and not as a read
    // past the row's end.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// One small rendered scene of four views, shared by the tests: the pairs (1, 2) ... (1, 4).
class EvaluatePairs : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so the views are rendered a single
    // time. The tests only read the scene; whatever they produce goes into their own dir, and one
    // that changed the scene would alter what later tests see.
    static void SetUpTestSuite() {
        scene_ = new TempDir;
        const RunResult r = testutil::runFeatures({"makeScene", scene_->file("scene"),
                                                   testutil::repoData("coffee/img1.ppm"), "--views", "4", "--width",
                                                   "320", "--height", "240", "--samples", "1"});
        // A fatal assertion returns from this function only. scene_ is already set by then, so the
        // teardown still has its object to delete.
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite() {
        delete scene_;
        // Null again after the delete, so no dangling pointer is left if the suite is set up a
        // second time, as with --gtest_repeat.
        scene_ = nullptr;
    }
    static std::string sceneDir() { return scene_->file("scene"); }
    static std::string pairs() { return scene_->file("scene/pairs.txt"); }
    // The pair lines of pairs.txt, without its comment.
    static std::vector<std::string> pairLines() {
        std::vector<std::string> lines;
        std::istringstream text(testutil::readFile(pairs()));
        std::string line;
        while (std::getline(text, line))
            if (!line.empty() && line[0] != '#') lines.push_back(line);
        return lines;
    }
    // GoogleTest builds a new fixture object for each test, so this folder is a test's own, unlike
    // the shared scene_. File names such as pairs.txt can be reused between tests without
    // clashing.
    TempDir dir;

private:
    static TempDir* scene_;
};

TempDir* EvaluatePairs::scene_ = nullptr;

// The single-threaded, unsharded run is the reference: its CSV, printed table and figure are what
// the threaded and the sharded runs must reproduce byte for byte. Only then are its values
// checked, so those checks hold for the other runs too.
TEST_F(EvaluatePairs, PosesNearTheTruthTheSameOnEveryThreadCountAndShardSplit) {
    const std::vector<std::string> common = {"evaluate",   sceneDir(), "--pairs",
                                             pairs(),      "--features", "oriented-patches",
                                             "--features", "harris"};
    // Runs the common command line with further options appended. Both feature sources are in the
    // common part, so the runs differ only in threads, shards and output files.
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return testutil::runFeatures(args);
    };
    const RunResult one = run({"--threads", "1", "--csv", dir.file("one.csv"), "--json", dir.file("one.json"),
                               "--plot", dir.file("one.svg")});
    ASSERT_EQ(one.status, 0) << one.out;
    EXPECT_NE(one.out.find("  features         pairs   auc5  auc10  auc20  maa10 failed"), std::string::npos)
        << one.out;
    // No run here passes --pose-threshold, so this is the default; the JSON below must state the
    // same value.
    EXPECT_NE(one.out.find("pose threshold 0.5"), std::string::npos) << one.out;
    const std::string rows = testutil::readFile(dir.file("one.csv"));
    ASSERT_EQ(run({"--threads", "3", "--csv", dir.file("three.csv")}).status, 0);
    EXPECT_EQ(testutil::readFile(dir.file("three.csv")), rows);
    // The digit before the slash names the output: shard 0/2 writes part0.csv and 1/2 writes
    // part1.csv.
    for (const char* shard : {"0/2", "1/2"})
        ASSERT_EQ(run({"--shard", shard, "--csv", dir.file(std::string("part") + shard[0] + ".csv")}).status, 0);
    // The parts are given in reverse, so the merge has to restore the order of the rows itself;
    // joining the files as they come would not give the reference bytes.
    const RunResult merged = testutil::runFeatures({"mergeEvaluations", dir.file("merged.csv"), dir.file("part1.csv"),
                                                    dir.file("part0.csv"), "--plot", dir.file("merged.svg")});
    ASSERT_EQ(merged.status, 0) << merged.out;
    EXPECT_EQ(testutil::readFile(dir.file("merged.csv")), rows);
    EXPECT_EQ(merged.out, one.out);
    const std::string figure = testutil::readFile(dir.file("one.svg"));
    EXPECT_NE(figure.find(">Cumulative pose error<"), std::string::npos);
    EXPECT_EQ(testutil::readFile(dir.file("merged.svg")), figure);

    const auto table = csvRows(rows);
    // Two sources times three pairs. The rows run through all the pairs of one source before the
    // next, which is why r % 3 gives the pair: row 4 is the second source's pair img1.ppm
    // img3.ppm, with view 3 and index 1.
    ASSERT_EQ(table.size(), 6u);
    for (std::size_t r = 0; r < table.size(); ++r) {
        const auto& row = table[r];
        EXPECT_EQ(row[column("sequence")], "img1.ppm img" + std::to_string(r % 3 + 2) + ".ppm");
        EXPECT_EQ(row[column("view")], std::to_string(r % 3 + 2));  // the line in pairs.txt
        EXPECT_EQ(row[column("sequence_index")], std::to_string(r % 3));
        // These columns remain in a pair's row but have no value there. They are compared as text
        // because a parsed NaN equals nothing, not even itself.
        for (const char* nan : {"repeatability", "mma1", "homography_error", "homography_accuracy1"})
            EXPECT_EQ(row[column(nan)], "nan") << nan;
        // Small rendered views of a textured room: every pose within a few degrees (a failure is inf).
        const double error = std::stod(row[column("pose_error")]);
        EXPECT_LT(error, 10.0) << row[0] << " " << row[1];
        // The pose error is the larger of the two angles. Exact equality holds because the same
        // number is written in both columns and so parses to the same double.
        EXPECT_EQ(error, std::max(std::stod(row[column("rotation_error")]),
                                  std::stod(row[column("translation_error")])));
        EXPECT_GT(std::stoi(row[column("pose_inliers")]), 20);
        // The inliers are picked from the matches, so they can't outnumber them.
        EXPECT_LE(std::stoi(row[column("pose_inliers")]), std::stoi(row[column("matched")]));
    }
    const std::string json = testutil::readFile(dir.file("one.json"));
    for (const char* key : {"\"pose_auc5\": ", "\"pose_auc20\": ", "\"pose_maa10\": ", "\"pose_failures\": 0",
                            "\"pairs\": \"" , "\"pose_threshold\": 0.5"})
        EXPECT_NE(json.find(key), std::string::npos) << key;
}

// Evaluates the same corners twice, once read from files written beforehand by computeFeatures and
// once detected during the run, and expects equal pose errors.
TEST_F(EvaluatePairs, FilesNamedByThePairListsPlaceholders) {
    // A picture's feature file by {name}, its path as listed without the extension.
    for (const char* view : {"img1", "img2", "img3", "img4"}) {
        const std::string picture = sceneDir() + "/" + view + ".ppm";
        ASSERT_EQ(testutil::runFeatures({"computeFeatures", picture, dir.file(std::string(view) + ".f"), "2"},
                                        dir.path())
                      .status,
                  0);
    }
    // The program fills in the braces for each picture: img1.ppm in the pair list leads to img1.f,
    // the name written above.
    const std::string source = "features:" + dir.path() + "/{name}.f";
    const RunResult files = testutil::runFeatures(
        {"evaluate", sceneDir(), "--pairs", pairs(), "--features", source, "--csv", dir.file("files.csv")});
    ASSERT_EQ(files.status, 0) << files.out;
    const RunResult ours = testutil::runFeatures(
        {"evaluate", sceneDir(), "--pairs", pairs(), "--features", "harris", "--csv", dir.file("harris.csv")});
    ASSERT_EQ(ours.status, 0) << ours.out;
    // The files hold Harris corners at whole pixels: the same poses as detecting them.
    auto poses = [](const std::string& text) {
        // The errors are kept as the CSV's text, so the comparison covers every printed digit, the
        // number of rows and their order.
        std::vector<std::string> errors;
        for (const auto& row : csvRows(text)) errors.push_back(row[column("pose_error")]);
        return errors;
    };
    EXPECT_EQ(poses(testutil::readFile(dir.file("files.csv"))), poses(testutil::readFile(dir.file("harris.csv"))));
}

TEST_F(EvaluatePairs, RefusedLinesAndFailedPairsAreNamedAndTheRestEvaluated) {
    const std::vector<std::string> lines = pairLines();
    // Stops here if the scene's list isn't as expected, since lines[1] and lines[2] are read
    // below.
    ASSERT_EQ(lines.size(), 3u);
    std::string missing = lines[1];
    // The second pair is img1.ppm with img3.ppm. Both names have eight characters, and replace
    // would throw if img3.ppm weren't found.
    missing.replace(missing.find("img3.ppm"), 8, "gone.ppm");
    testutil::writeFile(dir.file("pairs.txt"), "# comment\n" + lines[0] + "\nimg1.ppm img2.ppm 1 2 3\n\n" + missing +
                                                   "\n" + lines[2] + "\n");
    // img4's feature file is missing: that pair fails under the file source, and is left out
    // under harris too, so that both are judged on the same pairs.
    for (const char* view : {"img1", "img2"})
        ASSERT_EQ(testutil::runFeatures({"computeFeatures", sceneDir() + "/" + view + ".ppm",
                                         dir.file(std::string(view) + ".f"), "2"},
                                        dir.path())
                      .status,
                  0);
    const RunResult r = testutil::runFeatures({"evaluate", sceneDir(), "--pairs", dir.file("pairs.txt"), "--features",
                                               "harris", "--features", "features:" + dir.path() + "/{stem}.f",
                                               "--csv", dir.file("rows.csv")});
    // Skipped pairs make the exit status nonzero even though the remaining pair is evaluated and
    // its rows are written.
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The messages come on standard output ahead of the table, whose header starts with two spaces
    // and "features"; cutting there leaves exactly the messages, in the order of the list's lines.
    EXPECT_EQ(r.out.substr(0, r.out.find("  features")),
              "skipped pair 3: 5 fields, not 32, 36 or 38\n"
              "skipped pair 5: no picture " +
                  sceneDir() + "/gone.ppm\n" + "skipped pair 6: couldn't load feature file " + dir.path() +
                  "/img4.f\n");
    const auto rows = csvRows(testutil::readFile(dir.file("rows.csv")));
    // One surviving pair under two sources. The second source's rows carry its pattern as given,
    // with the braces unfilled.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][column("sequence")], "img1.ppm img2.ppm");
    EXPECT_EQ(rows[1][column("features")], "features:" + dir.path() + "/{stem}.f");
}

TEST_F(EvaluatePairs, WhatDoesNotFitAPairListIsRefusedInOneLine) {
    const std::string list = pairs(), scene = sceneDir();
    testutil::writeFile(dir.file("empty.txt"), "# nothing\n\n");
    // Each case adds its arguments to a command line that is otherwise valid, so the refusal can
    // only come from what was added.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--exclude", "x"}, "--exclude is not for pair lists: not with --pairs"},
        {{"--exclude-large"}, "--exclude-large is not for pair lists: not with --pairs"},
        {{"--ransac-threshold", "1,2"}, "a --ransac-threshold list is not for pair lists: not with --pairs"},
        {{"--pose-threshold", "0"}, "bad --pose-threshold 0: a number of pixels above 0"},
        {{"--features", "features:{n}.f"},
         "unknown feature source features:{n}.f: only {name} and {stem} may stand in braces"},
        {{"--features", "features:x.f"}, "unknown feature source features:x.f: the pattern must contain {name} or {stem}"},
        {{"--features", "matches:{stem0}.npz"},
         "unknown feature source matches:{stem0}.npz: the pattern must contain {name1} or {stem1}"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"evaluate", scene, "--pairs", list, "--csv", dir.file("out.csv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_TRUE(testutil::isOneLineRefusal(testutil::runFeatures(args), c.message)) << c.message;
    }
    // Here the options are fine and the inputs are not: a list that doesn't exist, one holding
    // only a comment and a blank line, and a dataset folder that doesn't exist.
    const struct {
        std::string dataset, pairs, message;
    } inputs[] = {
        {scene, dir.file("none.txt"), "couldn't read pair list " + dir.file("none.txt")},
        {scene, dir.file("empty.txt"), "no pair in pair list " + dir.file("empty.txt")},
        {dir.file("nothing"), list, "couldn't read dataset " + dir.file("nothing") + ": not a folder"},
    };
    for (const auto& c : inputs)
        EXPECT_TRUE(testutil::isOneLineRefusal(
            testutil::runFeatures({"evaluate", c.dataset, "--pairs", c.pairs, "--csv", dir.file("out.csv")}),
            c.message))
            << c.message;
    // All the runs above named this file, so its absence shows that each refusal came before any
    // output was written.
    EXPECT_FALSE(testutil::fileExists(dir.file("out.csv")));
}

// Pose rows as the CSV holds them: the summary's areas, mAA and failures from their text.
TEST(PoseSummaries, AreasMeanAccuracyAndFailuresOverTheRowsText) {
    // One list of column names, shared by all four rows through the pointer.
    const MoreColumns more = std::make_shared<const std::vector<std::string>>(poseColumnNames());
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<EvaluationRow> rows;
    // The last pair stands for a failure: infinite errors, no inliers and an undefined epipolar
    // precision.
    const double errors[] = {1.0, 4.0, 12.0, inf};
    for (int p = 0; p < 4; ++p) {
        PairMeasures m;
        m.matched = 10 * (p + 1);
        m.pose.rotationError = m.pose.poseError = errors[p];
        m.pose.translationError = p == 3 ? inf : 0.5;
        m.pose.inliers = p == 3 ? 0 : 8;
        for (double& share : m.pose.epipolarPrecision) share = p == 3 ? std::nan("") : 0.5;
        rows.push_back(makeEvaluationRow("src", "a.png b" + std::to_string(p) + ".png", p, p + 1, m, more));
    }
    const std::vector<EvaluationSummary> summaries = summariseEvaluation(rows);
    ASSERT_EQ(summaries.size(), 1u);
    const EvaluationSummary& s = summaries[0];
    EXPECT_EQ(s.pairs, 4);
    EXPECT_EQ(s.poseFailures(), 1);
    // Recall 1/4 at 1° and 2/4 at 4°, held flat to 5°: trapezoids of 0.125, 1.125 and 0.5.
    const double auc5 = (0.5 * 0.25 * 1.0 + 0.25 * 3.0 + 0.5 * 0.25 * 3.0 + 0.5 * 1.0) / 5.0;
    // The sum is 1.75, so the area is 0.35. The errors of 12 and infinity lie beyond 5° but still
    // count among the four pairs that recall is measured over.
    EXPECT_DOUBLE_EQ(s.poseAuc(0), auc5);
    // mAA at 10°: the share within t for t = 1 … 10 is 1/4 for t < 4, then 2/4.
    EXPECT_DOUBLE_EQ(s.poseMaa(), (3 * 0.25 + 7 * 0.5) / 10.0);
    // Means over the pairs where defined: the failure's epipolar precision is left out.
    EXPECT_DOUBLE_EQ(s.poseMean(0), 6.0);  // inliers
    // Three pairs at 0.5 over three, not over four. The inliers above differ: a failure's 0 is a
    // defined value, so their mean is 24 / 4.
    EXPECT_DOUBLE_EQ(s.poseMean(1), 0.5);
    EXPECT_EQ(s.poseDefined[1], 3);
    const std::string json = evaluationJson(rows);
    // One undefined pair for each precision, the counterpart of the three defined ones.
    EXPECT_NE(json.find("\"pose_failures\": 1, \"pairs_undefined\": {\"epipolar_precision1e-4\": 1, "
                        "\"epipolar_precision5e-4\": 1, \"epipolar_precision1e-3\": 1}"),
              std::string::npos)
        << json;
    // JSON has no way to write infinity, so the mean that the failure makes infinite appears as
    // null.
    EXPECT_NE(json.find("\"rotation_error\": null"), std::string::npos);  // the failure's infinite error
    // The mean of 10, 20, 30 and 40: the failed pair's matches count as well.
    EXPECT_NE(json.find("\"matched\": 25.000000"), std::string::npos);
}

}  // namespace
