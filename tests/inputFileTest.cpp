// readWholeFile: every byte, NUL included, and a clear refusal for what is not a readable file.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(WholeFile, SaysWhyAndBoundsWhatHasNoSize) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("a"), std::string(5000, '1'));
    std::string contents = "old";
    EXPECT_EQ(readWholeInput(dir.file("a"), contents, 10), WholeFileRead::ok);  // a file's size is known
    EXPECT_EQ(contents.size(), 5000u);
    EXPECT_EQ(readWholeInput(dir.file("missing"), contents, 10), WholeFileRead::cannotOpen);
    EXPECT_EQ(readWholeInput(dir.path(), contents, 10), WholeFileRead::cannotRead);
    EXPECT_EQ(readWholeInput("/dev/zero", contents, 1 << 20), WholeFileRead::tooLarge);
    EXPECT_EQ(contents, "");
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
