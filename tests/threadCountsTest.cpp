// Every command prints and writes the same bytes whatever FEATURES_THREADS says, and when the
// system gives no thread at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testUtil.h"

using namespace features;

namespace {

// Every file below a folder, by its path inside it.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = testutil::readFile(entry.path());
    return files;
}

// A feature file of random descriptors with ties, for matching on more queries than one thread
// would take alone.
std::string randomFeatureFile(unsigned seed, int count, int length) {
    std::mt19937 random(seed);
    std::string text = std::to_string(count) + "\n";
    for (int k = 1; k <= count; ++k) {
        text += "2\n" + std::to_string(k) + "\n" + std::to_string(random() % 500) + " " +
                std::to_string(random() % 400) + "\n0\n" + std::to_string(length) + "\n";
        for (int v = 0; v < length; ++v) text += std::to_string(random() % 4) + "\n";
    }
    return text;
}

TEST(ThreadCounts, EveryCommandGivesTheSameBytes) {
    const std::string coffee = testutil::repoData("coffee");
    const std::vector<std::vector<std::string>> commands = {
        {"computeFeatures", coffee + "/img1.ppm", "a1.f", "1"},
        {"computeFeatures", coffee + "/img1.ppm", "a.f", "2"},
        {"computeFeatures", coffee + "/img2.ppm", "b.f", "2"},
        {"computeFeatures", coffee + "/img1.ppm", "a3.f", "3"},
        {"matchFeatures", "a.f", "b.f", "0.8", "ab.match", "2"},
        {"matchFeatures", "r1.f", "r2.f", "10", "r.match", "1"},
        {"matchSIFTFeatures", testutil::repoData("coffee-img1.key"), testutil::repoData("coffee-img2.key"), "0.8",
         "sift.match", "2"},
        {"testMatch", "r1.f", "r2.f", coffee + "/H1to2p", "2"},
        {"roc", "a.f", "b.f", coffee + "/H1to2p", "1", "ab.roc", "ab.auc"},
        {"benchmark", coffee, "2", "2"},
        {"benchmark", coffee, "3", "1"},
        {"evaluate", coffee, "--features", "harris", "--features", "oriented-patches", "--csv", "e.csv", "--json",
         "e.json", "--plot", "e.svg"},
        {"drawMatches", coffee + "/img1.ppm", coffee + "/img2.ppm", "a.f", "b.f", "ab.match", "ab.png",
         coffee + "/H1to2p"},
        {"makeScene", "scene", coffee + "/img1.ppm", coffee + "/img2.ppm", "--width", "96", "--height", "64"},
    };
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer every run is many times slower: the commands that start threads of
    // their own, on one and two threads.
    const std::vector<std::vector<std::string>> threaded = {commands[5], commands[9]};
    const std::vector<const char*> threadCounts = {"1", "2"};
#else
    const std::vector<std::vector<std::string>>& threaded = commands;
    // "2-refused": two threads asked for where the system refuses every new one (the sanitizers'
    // own runtimes may need threads, so only outside them).
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<const char*> threadCounts = {"1", "2", "7"};
#else
    const std::vector<const char*> threadCounts = {"1", "2", "7", "2-refused"};
#endif
#endif
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> runs;
    for (const char* threads : threadCounts) {
        testutil::TempDir dir;
        testutil::writeFile(dir.file("r1.f"), randomFeatureFile(1, 3000, 24));
        testutil::writeFile(dir.file("r2.f"), randomFeatureFile(2, 2500, 24));
        const std::string asked = threads;
        testutil::ResourceLimits limits;
        limits.noThreads = asked == "2-refused";
        setenv("FEATURES_THREADS", limits.noThreads ? "2" : threads, 1);
        std::string printed;
        for (const auto& args : threaded) {
            testutil::RunResult r = testutil::runFeatures(args, dir.path(), 300, limits);
            EXPECT_EQ(r.err, "") << threads << " threads, " << args[0];
            EXPECT_EQ(r.status, 0) << threads << " threads, " << args[0] << ": " << r.out;
            printed += args[0] + " -> " + std::to_string(r.status) + "\n" + r.out;
        }
        unsetenv("FEATURES_THREADS");
        std::map<std::string, std::string> files = folderContents(dir.path());
        files["(printed)"] = printed;
        runs.push_back({threads, files});
    }
    for (size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(runs[k].first + " threads against 1");
        ASSERT_EQ(runs[k].second.size(), runs[0].second.size());
        for (const auto& file : runs[0].second) EXPECT_TRUE(runs[k].second.at(file.first) == file.second) << file.first;
    }
    EXPECT_EQ(runs[0].second.count("harris.tga"), 1u);
}

}  // namespace
