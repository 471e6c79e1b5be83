// The example shipped for trying the viewer: its databases load, name images that exist, and
// its feature files are what the detector makes today.
#include <gtest/gtest.h>

#include "../testUtil.h"
#include "viewer/database.h"

using namespace features;

namespace {

// Loading a database does not need the images it names, so their existence is checked separately.
TEST(ExampleData, BothDatabasesLoadAndNameImagesThatExist) {
    const struct {
        const char* name;
        bool sift;
        size_t entries;
    } databases[] = {{"coffee.db", false, 5}, {"coffee.kdb", true, 2}};
    for (const auto& d : databases) {
        SCOPED_TRACE(d.name);
        FeatureDatabase database;
        ASSERT_TRUE(database.load(testutil::repoData(d.name), d.sift));
        ASSERT_EQ(database.size(), d.entries);
        for (const DatabaseItem& item : database) {
            EXPECT_TRUE(testutil::fileExists(item.imagePath)) << item.imagePath;
            // A low bound that catches nearly empty feature files without fixing exact counts.
            EXPECT_GT(item.features.size(), 100u) << item.imagePath;
        }
    }
}

// Runs the detector on each image and compares the whole file with the shipped one, so any change
// in its output or number format shows here.
TEST(ExampleData, TheFeatureFilesAreTheHarrisDetectorsOutput) {
    testutil::TempDir dir;
    for (int i = 1; i <= 6; ++i) {
        const std::string image = testutil::repoData("coffee/img" + std::to_string(i) + ".ppm");
        const std::string shipped = testutil::repoData("coffee/img" + std::to_string(i) + ".f");
        testutil::RunResult r = testutil::runFeatures({"computeFeatures", image, dir.file("now.f"), "2"}, dir.path());
        // Stops at a failed run, since now.f could still hold the previous image's features.
        ASSERT_EQ(r.status, 0) << r.out;
        // Comparing inside EXPECT_TRUE keeps both files' full text out of the failure message.
        EXPECT_TRUE(testutil::readFile(dir.file("now.f")) == testutil::readFile(shipped))
            << shipped << " is stale: regenerate it with build/features computeFeatures " << image << " " << shipped
            << " 2";
    }
}

}  // namespace
