// runInChild: whatever the child does, the parent gets its output or one reason, and goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "support/childReader.h"

using namespace features;

namespace {

// Each row gives either the expected output or the start of the expected reason, with the other
// pointer null, and the loop reads success off that.
TEST(ChildReader, GivesTheOutputOrOneReason) {
    // Not for the child's eyes; above the descriptors the child keeps.
    const int opened = open("/dev/null", O_RDONLY);
    // F_DUPFD returns the lowest free descriptor that is at least 20. If open fails, opened is -1,
    // this call gives -1 as well, and the assertion below stops the test.
    const int parentsFile = fcntl(opened, F_DUPFD, 20);
    close(opened);
    ASSERT_GE(parentsFile, 20);
    const std::string wide(3000, 'w');
    const struct {
        const char* name;
        std::function<void(int)> work;
        unsigned wallSeconds;
        const char* output;   // when it succeeds
        const char* problem;  // else the reason's start
    } cases[] = {
        {"writes", [](int fd) { writeAll(fd, "abc", 3); }, 10, "abc", nullptr},
        {"silent and alone",
         [parentsFile](int fd) {
             // Standard output and error go nowhere; the parent's descriptors are closed.
             (void)!write(1, "out", 3);
             (void)!write(2, "err", 3);
             // F_GETFD fails with -1 on a number that is not open, so the child itself can tell
             // whether it inherited the file. The lengths 6 and 4 are those of the two words.
             const bool closed = fcntl(parentsFile, F_GETFD) < 0;
             writeAll(fd, closed ? "closed" : "open", closed ? 6 : 4);
         },
         10, "closed", nullptr},
        {"crashes", [](int) { raise(SIGSEGV); }, 10, nullptr, "its reader"},
        {"is killed", [](int fd) { writeAll(fd, "ab", 2), raise(SIGKILL); }, 10, nullptr, "its reader crashed"},
        {"exits", [](int) { _exit(7); }, 10, nullptr, "its reader stopped with status 7"},
        {"throws", [](int) { throw std::runtime_error("no"); }, 10, nullptr, "its reader stopped with status 2"},
        {"hangs", [](int fd) { writeAll(fd, "a", 1), pause(); }, 1, nullptr, "its reader took longer than 1 s"},
        {"hangs holding the pipe", [](int) { pause(); }, 1, nullptr, "its reader took longer than 1 s"},
        {"floods", [&wide](int fd) { writeAll(fd, wide.data(), wide.size()); }, 10, nullptr,
         "its reader's output is larger"},
    };
    for (const auto& c : cases) {
        ChildLimits limits;
        limits.wallSeconds = c.wallSeconds;
        limits.maxOutputBytes = 2000;
        // Output starts with old text, so a failing row also shows that runInChild empties it and
        // does not leave an earlier result behind.
        std::string output = "old", problem;
        // Capturing redirects descriptors 1 and 2 of this process, which a forked child inherits.
        // Anything the "silent and alone" child let through would turn up in the captured text.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ran = runInChild(c.work, limits, output, problem);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(ran, c.output != nullptr) << c.name << ": " << problem;
        if (c.output) {
            EXPECT_EQ(output, c.output) << c.name;
        } else {
            EXPECT_EQ(output, "") << c.name;
            // rfind with position 0 tests whether the problem starts with the given text, so a row
            // may leave the ending open.
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << c.name;
        }
    }
    close(parentsFile);
}

// Handed over piece by piece, the output is the same; a refusal from the receiver ends a child
// that would write for ever.
TEST(ChildReader, StreamsTheOutputToItsReceiver) {
    // This is more than the 65536 bytes a Linux pipe holds by default, so the child blocks until
    // the parent reads, and the output must arrive in several pieces.
    const std::string wide(300000, 'w');
    const auto flood = [&wide](int fd) { writeAll(fd, wide.data(), wide.size()); };
    std::string received, problem;
    const auto keep = [&received](const char* data, std::size_t size, std::string&) {
        received.append(data, size);
        return true;
    };
    ASSERT_TRUE(runInChild(flood, ChildLimits(), keep, problem)) << problem;
    EXPECT_EQ(received, wide);

    const auto refuse = [](const char*, std::size_t, std::string& why) {
        why = "enough";
        return false;
    };
    ChildLimits limits;
    limits.wallSeconds = 30;
    // This child has no end of its own. The refusal or the 30 s limit must stop it, and the
    // problem text checked below tells which of them did.
    const auto endless = [](int fd) {
        for (;;) writeAll(fd, "x", 1);
    };
    EXPECT_FALSE(runInChild(endless, limits, refuse, problem));
    EXPECT_EQ(problem, "enough");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ChildReader, BoundsTheChildsMemory) {
    ChildLimits limits;
    limits.addressSpaceBytes = 1ull << 30;
    std::string output, problem;
    // The vector asks for 2 GiB under a limit of 1 GiB, so the allocation fails before anything is
    // written. The reason must name memory, unlike the plain status 2 of the "throws" row above.
    const auto hungry = [](int fd) {
        std::vector<char> huge(std::size_t(2) << 30, 1);
        writeAll(fd, huge.data(), 1);
    };
    EXPECT_FALSE(runInChild(hungry, limits, output, problem));
    EXPECT_EQ(problem, "its reader ran out of memory");
}
#endif

}  // namespace
