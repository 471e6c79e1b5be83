// readWholeFile: every byte, NUL included, and a clear refusal for what is not a readable file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/inputFile.h"
#include "testUtil.h"

using namespace features;

namespace {

TEST(WholeFile, ReadsEveryByteAndRefusesWhatIsNoFile) {
    testutil::TempDir dir;
    const std::string bytes = std::string("12 3.5\n\0\xff", 9) + std::string(70000, 'x');
    testutil::writeFile(dir.file("a"), bytes);
    testutil::writeFile(dir.file("empty"), "");
    std::string contents = "old", problem;
    ASSERT_TRUE(readWholeFile(dir.file("a"), contents, problem));
    EXPECT_EQ(contents, bytes);
    for (const char* empty : {"empty", "/dev/null"}) {
        const std::string path = empty[0] == '/' ? empty : dir.file(empty);
        ASSERT_TRUE(readWholeFile(path, contents, problem)) << path;
        EXPECT_EQ(contents, "");
    }
    for (const std::string& path : {dir.path(), dir.file("missing")}) {
        contents = "old";
        EXPECT_FALSE(readWholeFile(path, contents, problem)) << path;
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
        std::string problem;  // empty when it reads
        std::size_t size;
    } cases[] = {
        {dir.file("a"), 10, 5000, "", 5000},  // a file's size is known
        {dir.file("a"), 10, 4999, dir.file("a") + " is too large", 0},
        {dir.file("sparse"), 10, 1 << 20, dir.file("sparse") + " is too large", 0},
        {dir.file("missing"), 10, 10, "couldn't open " + dir.file("missing"), 0},
        {dir.path(), 10, 10, "couldn't read " + dir.path(), 0},
        {"/dev/zero", 1 << 20, SIZE_MAX, "/dev/zero is too large", 0},
        {dir.file("pipe"), 10, 10, "couldn't read " + dir.file("pipe"), 0},
    };
    for (const auto& c : cases) {
        std::string contents = "old", problem;
        EXPECT_EQ(readWholeInput(c.path, contents, c.maxUnsized, c.maxFile, problem), c.problem.empty()) << c.path;
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(contents.size(), c.size) << c.path;
        EXPECT_EQ(inputOpens(c.path), c.path != dir.file("missing")) << c.path;
    }
}

TEST(WholeFile, ReadsAPipeUntilItEnds) {
    testutil::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes(200000, '7');
    std::thread writer([&] { testutil::writeFile(fifo, bytes); });
    std::string contents, problem;
    EXPECT_TRUE(readWholeFile(fifo, contents, problem));
    writer.join();
    EXPECT_EQ(contents, bytes);
}

// A pipe is read as its writer sends, for as long as the writer keeps it open, but may be quiet
// for only 3 seconds between any two pieces, not only before the first.
TEST(WholeFile, RefusesAPipeThatFallsQuietAtAnyPoint) {
    struct Piece {
        std::size_t bytes;
        int pauseAfterMilliseconds;
    };
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        std::size_t maxUnsized;
        const char *before, *after;  // the problem around the pipe's name; null when it reads
        std::size_t size;
    } cases[] = {
        {"closed unwritten", {}, 10, nullptr, nullptr, 0},
        {"short pauses", {{1000, 1500}, {1000, 1500}, {1000, 0}}, 1 << 20, nullptr, nullptr, 3000},
        {"quiet after some bytes", {{1000, 4000}}, 1 << 20, "couldn't read ", "", 0},
        {"quiet after a pause", {{1000, 1000}, {70000, 4000}}, 1 << 20, "couldn't read ", "", 0},
        {"beyond the bound", {{1000, 0}}, 999, "", " is too large", 0},
    };
    for (const auto& c : cases) {
        testutil::TempDir dir;
        const std::string fifo = dir.file("pipe");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] {
            // Opening for writing waits for the reader.
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            for (const Piece& piece : c.pieces) {
                const std::string bytes(piece.bytes, 'p');
                for (std::size_t at = 0; at < bytes.size();) {
                    const ssize_t put = write(fd, bytes.data() + at, bytes.size() - at);
                    if (put <= 0) break;
                    at += static_cast<std::size_t>(put);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseAfterMilliseconds));
            }
            close(fd);
        });
        std::string contents = "old", problem;
        EXPECT_EQ(readWholeInput(fifo, contents, c.maxUnsized, 10, problem), c.before == nullptr) << c.name;
        EXPECT_EQ(problem, c.before == nullptr ? "" : c.before + fifo + c.after) << c.name;
        EXPECT_EQ(contents, std::string(c.size, 'p')) << c.name;
        writer.join();
    }
}

}  // namespace
