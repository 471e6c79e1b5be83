// readWholeFile: every byte, NUL included, and a clear refusal for what is not a readable file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <string>
#include <thread>

#include "support/inputFile.h"
#include "testUtil.h"

using namespace features;

namespace {

TEST(WholeFile, ReadsEveryByteAndRefusesWhatIsNoFile) {
    testutil::TempDir dir;
    const std::string bytes = std::string("12 3.5\n\0\xff", 9) + std::string(70000, 'x');
    testutil::writeFile(dir.file("a"), bytes);
    testutil::writeFile(dir.file("empty"), "");
    std::string contents = "old";
    ASSERT_TRUE(readWholeFile(dir.file("a"), contents));
    EXPECT_EQ(contents, bytes);
    for (const char* empty : {"empty", "/dev/null"}) {
        const std::string path = empty[0] == '/' ? empty : dir.file(empty);
        ASSERT_TRUE(readWholeFile(path, contents)) << path;
        EXPECT_EQ(contents, "");
    }
    for (const std::string& path : {dir.path(), dir.file("missing")}) {
        contents = "old";
        EXPECT_FALSE(readWholeFile(path, contents)) << path;
        EXPECT_EQ(contents, "");
    }
}

TEST(WholeFile, SaysWhyAndBoundsEveryInput) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("a"), std::string(5000, '1'));
    // A sparse file far beyond its bound is refused by its size, without being read.
    testutil::writeFile(dir.file("sparse"), "");
    ASSERT_EQ(truncate(dir.file("sparse").c_str(), 8LL << 30), 0);
    // A pipe no one writes to is given up after a few seconds instead of being waited for.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::size_t maxUnsized, maxFile;
        WholeFileRead expected;
        std::size_t size;
    } cases[] = {
        {dir.file("a"), 10, 5000, WholeFileRead::ok, 5000},  // a file's size is known
        {dir.file("a"), 10, 4999, WholeFileRead::tooLarge, 0},
        {dir.file("sparse"), 10, 1 << 20, WholeFileRead::tooLarge, 0},
        {dir.file("missing"), 10, 10, WholeFileRead::cannotOpen, 0},
        {dir.path(), 10, 10, WholeFileRead::cannotRead, 0},
        {"/dev/zero", 1 << 20, SIZE_MAX, WholeFileRead::tooLarge, 0},
        {dir.file("pipe"), 10, 10, WholeFileRead::cannotRead, 0},
    };
    for (const auto& c : cases) {
        std::string contents = "old";
        EXPECT_EQ(readWholeInput(c.path, contents, c.maxUnsized, c.maxFile), c.expected) << c.path;
        EXPECT_EQ(contents.size(), c.size) << c.path;
    }
}

TEST(WholeFile, ReadsAPipeUntilItEnds) {
    testutil::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes(200000, '7');
    std::thread writer([&] { testutil::writeFile(fifo, bytes); });
    std::string contents;
    EXPECT_TRUE(readWholeFile(fifo, contents));
    writer.join();
    EXPECT_EQ(contents, bytes);
}

}  // namespace
