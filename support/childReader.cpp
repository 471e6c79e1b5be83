// The child gets a private descriptor table and limits before `work` runs; the parent bounds the
// child's output and time, and always reaps it.
#include "support/childReader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <poll.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers reserve huge ranges of address space for their own bookkeeping, so a limit on address
// space would stop the child at once. This switch leaves out that limit and the function that
// measures for it.
#define FEATURES_CHILD_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FEATURES_CHILD_UNDER_SANITIZER 1
#endif
#endif

namespace features {

namespace {

// Child statuses other than 0.
constexpr int kThrew = 2;
constexpr int kOutOfMemory = 3;
// Has no words of its own in statusReason, so the caller reads it as "stopped with status 4".
constexpr int kCannotPrepare = 4;

// Falls back to closing one descriptor at a time when close_range fails, as on kernels without it.
// Closing a number that isn't open does no harm, and 1024 is the bound when the system names none.
void closeFrom(int first) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (most > 0 ? most : 1024); ++fd) close(static_cast<int>(fd));
}

#ifndef FEATURES_CHILD_UNDER_SANITIZER
// The bytes of address space the process maps now: the child's copy of the parent, which in a
// large run may alone exceed the child's allowance.
unsigned long long mappedBytes() {
    // The first number in statm is the total size in pages, so "2500 ..." with pages of 4096 bytes
    // gives 10240000. Where the file can't be opened the result is 0, and the limit is then the
    // allowance alone.
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    unsigned long long pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}
#endif

// Leaves only through _exit, on every path. The child therefore never returns into the parent's
// code, and neither runs the parent's exit handlers nor flushes its copied stdio buffers a second
// time.
[[noreturn]] void runChild(const std::function<void(int)>& work, const ChildLimits& limits, int writeEnd) {
    // Out of the way of 0 to 2 first, then onto 3, so that /dev/null never replaces it.
    const int moved = fcntl(writeEnd, F_DUPFD, 10);
    const int null = open("/dev/null", O_RDWR);
    if (moved < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || dup2(moved, 3) < 0)
        _exit(kCannotPrepare);
    // Drops the spare copies of the pipe's write end, its read end and whatever else the parent
    // had open. Descriptor 3 is then the child's only write end, so closing it ends the output.
    closeFrom(4);
    const rlimit noCore{0, 0};
    // At the soft limit the kernel sends SIGXCPU, which statusReason puts into words. The hard
    // limit one second later kills a child that ignores the signal.
    const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(kCannotPrepare);
#ifndef FEATURES_CHILD_UNDER_SANITIZER
    // The limit counts all that is mapped, including what came with the fork. With 3 GiB mapped
    // and an allowance of 1 GiB it is set to 4 GiB, which leaves work the full allowance.
    const rlim_t most = mappedBytes() + limits.addressSpaceBytes;
    const rlimit space{most, most};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(kCannotPrepare);
#endif
    // The parent may ignore SIGPIPE, and a fork inherits that. With the default back, a child
    // writing after the parent closed its end is stopped.
    signal(SIGPIPE, SIG_DFL);
    try {
        work(3);
    } catch (const std::bad_alloc&) {
        _exit(kOutOfMemory);
    } catch (...) {
        _exit(kThrew);
    }
    _exit(0);
}

std::string statusReason(int status, const ChildLimits& limits) {
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        if (number == SIGXCPU)
            return "its reader used more than " + std::to_string(limits.cpuSeconds) + " s of processor time";
        const char* name = strsignal(number);
        return std::string("its reader crashed (") + (name ? name : "signal " + std::to_string(number)) + ")";
    }
    // Called for a child that didn't end with status 0; -1 stands for a status that is neither an
    // exit nor a signal.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kOutOfMemory) return "its reader ran out of memory";
    return "its reader stopped with status " + std::to_string(code);
}

// Returns when the child has exited or the time is up, without reaping it.
void waitForExit(pid_t pid, int milliseconds) {
    // By the system call: the C library's header for it lacks C linkage.
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle >= 0) {
        // A process descriptor becomes readable when its process exits. The result of poll isn't
        // needed, as the caller asks waitpid again in any case.
        pollfd exited{handle, POLLIN, 0};
        poll(&exited, 1, milliseconds);
        close(handle);
        return;
    }
    // Kernels without process descriptors: a short pause before looking again.
    const timespec pause{0, 200000};
    nanosleep(&pause, nullptr);
}

void killAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    // SIGKILL can't be caught or ignored, so this blocking wait is for the child's end. Without it
    // a zombie would remain.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A single write may take fewer bytes than asked, so the loop goes on from where it
        // stopped. Each request is capped at 1 GiB, and a size of 0 succeeds without writing.
        const ssize_t n = write(fd, bytes, size < (std::size_t(1) << 30) ? size : (std::size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits, std::string& output,
                std::string& problem) {
    output.clear();
    // Never refuses a piece. The growth of output is bounded by maxOutputBytes, which the other
    // overload checks before handing a piece over.
    const auto keep = [&output](const char* data, std::size_t size, std::string&) {
        output.append(data, size);
        return true;
    };
    if (runInChild(work, limits, keep, problem)) return true;
    // A child may fail after sending part of its output, so the partial bytes are dropped and a
    // failure leaves output empty.
    output.clear();
    return false;
}

// Hands the output to consume piece by piece as it arrives, before the child's exit status is
// known. A consumer must therefore treat what it has taken as provisional until this returns true.
bool runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits, const ChildOutputSink& consume,
                std::string& problem) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        problem = "couldn't start its reader";
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        problem = "couldn't start its reader";
        return false;
    }
    if (pid == 0) runChild(work, limits, ends[1]);
    // The parent's copy of the write end has to go, or read would never report the end of the
    // output.
    close(ends[1]);

    using Clock = std::chrono::steady_clock;
    // One deadline covers both loops, reading and waiting for the exit, so a slow reader can't get
    // the time twice.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    auto millisecondsLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Clamped to what poll takes as an int. A remainder under a millisecond truncates to 0 and
        // counts as late.
        return left > 0 ? static_cast<int>(left < INT_MAX ? left : INT_MAX) : 0;
    };
    const std::string late = "its reader took longer than " + std::to_string(limits.wallSeconds) + " s";
    auto fail = [&](const std::string& reason) {
        close(ends[0]);
        killAndReap(pid);
        problem = reason;
        return false;
    };
    std::size_t received = 0;

    // Reused by every call on the same thread, so the pointer given to consume is good only until
    // it returns.
    static thread_local char buffer[1 << 16];
    for (;;) {
        pollfd ready{ends[0], POLLIN, 0};
        const int left = millisecondsLeft();
        // Tested before poll, because a child that writes without pause would keep poll from ever
        // timing out.
        if (left == 0) return fail(late);
        const int polled = poll(&ready, 1, left);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return fail("couldn't read its reader's output");
        if (polled == 0) return fail(late);
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("couldn't read its reader's output");
        if (n == 0) break;
        // Subtracting can't wrap, since received never exceeds the maximum. With a maximum of 100
        // and 90 received, a piece of 11 is refused before consume sees it.
        if (static_cast<std::size_t>(n) > limits.maxOutputBytes - received)
            return fail("its reader's output is larger than any valid file gives");
        received += static_cast<std::size_t>(n);
        std::string refusal;
        if (!consume(buffer, static_cast<std::size_t>(n), refusal)) return fail(refusal);
    }
    close(ends[0]);

    // The output ended; the child exits at once after it, unless something in it hangs.
    for (;;) {
        int status;
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped < 0 && errno == EINTR) continue;
        if (reaped < 0) {
            problem = "couldn't wait for its reader";
            return false;
        }
        if (reaped == pid) {
            // Complete output isn't enough: a child that crashes or throws after its last byte
            // still makes the call fail.
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
            problem = statusReason(status, limits);
            return false;
        }
        if (millisecondsLeft() == 0) {
            killAndReap(pid);
            problem = late;
            return false;
        }
        waitForExit(pid, millisecondsLeft());
    }
}

}  // namespace features
