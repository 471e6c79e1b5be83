// The program starts, dispatches its commands, lists them and prints its usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testUtil.h"

using namespace features;

TEST(Program, UnknownWordPrintsUsageBlock) {
    testutil::RunResult r = testutil::runFeatures({"ComputeFeatures"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("usage:\n\t", 0), 0u);
    EXPECT_EQ(r.err, "");
}

// Both spellings list every command with one line each and succeed.
TEST(Program, HelpListsEveryCommand) {
    const std::vector<std::string> commands = {
        "computeFeatures", "matchFeatures", "matchSIFTFeatures", "testMatch",   "testSIFTMatch",
        "benchmark",       "rocSIFT",       "roc",               "drawMatches", "plotRoc",
        "makeSequence",    "evaluate",      "mergeEvaluations"};
    for (const char* word : {"--help", "help"}) {
        testutil::RunResult r = testutil::runFeatures({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: " + std::string(FEATURES_BIN) + " COMMAND", 0), 0u) << r.out;
        for (const std::string& command : commands)
            EXPECT_NE(r.out.find("\n  " + command + " "), std::string::npos) << command;
    }
}

// The commands beyond the first eight explain themselves, naming the program as it was called.
TEST(Program, TheLaterCommandsTakeHelp) {
    const std::string program = FEATURES_BIN;
    for (const char* word : {"drawMatches", "plotRoc", "makeSequence", "evaluate", "mergeEvaluations"}) {
        testutil::RunResult r = testutil::runFeatures({word, "--help"});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: " + program + " " + word + " ", 0), 0u) << r.out;
        EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 1) << word;
        // Without arguments each prints its usage line alone and fails.
        r = testutil::runFeatures({word});
        EXPECT_EQ(r.status, 255) << word;
        EXPECT_EQ(r.out.rfind("usage: " + program + " " + word + " ", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}
