// The dataset evaluation's steps that evaluate and the Python module share: each refusal is the
// line evaluate prints, and each comes from the step that the Python module raises it after.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/evaluate/datasetEvaluation.h"
#include "testUtil.h"

using namespace features;

namespace {

namespace fs = std::filesystem;

enum class Step { sources, sequences, hasSequences, none };

// The first step that refuses the request, and its line.
Step firstRefusal(const DatasetRequest& request, std::string& problem) {
    DatasetEvaluation evaluation;
    if (!readDatasetSources(request, evaluation, problem)) return Step::sources;
    if (!readDatasetSequences(request, evaluation, problem)) return Step::sequences;
    if (!datasetHasSequences(request, evaluation, problem)) return Step::hasSequences;
    return Step::none;
}

TEST(DatasetEvaluation, EachStepRefusesWithTheLineEvaluatePrints) {
    testutil::TempDir dir;
    fs::create_directory(dir.file("empty"));
    fs::create_directories(dir.file("data/one"));
    for (const char* name : {"img1.ppm", "img2.ppm", "H1to2p"})
        fs::copy_file(testutil::repoData(std::string("coffee/") + name), dir.file("data/one/") + name);
    testutil::writeFile(dir.file("plain"), "");
    struct Case {
        std::vector<std::string> sources;
        std::string dataset;
        long shardIndex, shardCount;
        Step step;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {{"harris", "dummy", "harris"}, dir.file("data"), 0, 1, Step::sources, "feature source harris given twice"},
        {{"keys:{dir}/a{n}.key", "keys:{dir}/a{n}.key"},
         dir.file("absent"),
         0,
         1,
         Step::sources,
         "feature source keys:{dir}/a{n}.key given twice"},
        {{},
         dir.file("absent"),
         0,
         1,
         Step::sequences,
         "couldn't read dataset " + dir.file("absent") + ": not a folder"},
        {{}, dir.file("plain"), 0, 1, Step::sequences, "couldn't read dataset " + dir.file("plain") + ": not a folder"},
        {{}, dir.file("empty"), 0, 1, Step::hasSequences, "no sequence in dataset " + dir.file("empty")},
        // A shard without a sequence of its own is no fault: the dataset has one.
        {{}, dir.file("data"), 1, 2, Step::none, ""},
    };
    for (const Case& c : cases) {
        DatasetRequest request;
        request.sources = c.sources;
        request.dataset = c.dataset;
        request.shardIndex = c.shardIndex;
        request.shardCount = c.shardCount;
        std::string problem;
        EXPECT_EQ(firstRefusal(request, problem), c.step) << c.dataset;
        EXPECT_EQ(problem, c.problem) << c.dataset;
    }
}

}  // namespace
