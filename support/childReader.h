// Running a reader of untrusted files in a child process, so that a crash, a hang or a runaway
// allocation inside a library that is not hardened against crafted files ends the child alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace features {

struct ChildLimits {
    // RLIMIT_AS beyond what the child's copy of the parent maps already; left unset in the
    // sanitizer builds, whose shadow memory reserves far more.
    unsigned long long addressSpaceBytes = 4ull << 30;
    unsigned cpuSeconds = 30;   // RLIMIT_CPU
    unsigned wallSeconds = 60;  // how long the parent waits for the child's whole output
    std::size_t maxOutputBytes = std::size_t(1) << 20;
};

// Forks. The child points descriptors 0 to 2 at /dev/null, closes every other descriptor but the
// writing end of a pipe, which it hands to `work`, sets the limits (and no core files), runs
// `work` and _exits, never returning; `work` must write its whole result before it returns.
// The parent reads the pipe within the time bound, reaps the child and is true with `output` when
// the child exited with status 0; else false with a one-line reason: the child crashed, was killed
// by a signal, ran out of memory or time, exited with another status, or wrote more than the bound.
// The child uses only `work` and the C library: safe in a program that runs threads.
bool runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits, std::string& output,
                std::string& problem);

// As runInChild, but hands the output to `consume` piece by piece as it arrives instead of
// keeping it, so that a long output need not be held whole. When consume is false (with its
// reason in problem) the child is ended and the call is false.
using ChildOutputSink = std::function<bool(const char* data, std::size_t size, std::string& problem)>;
bool runInChild(const std::function<void(int fd)>& work, const ChildLimits& limits, const ChildOutputSink& consume,
                std::string& problem);

// Writes every byte to fd, retrying short writes; false on an error. For `work`.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace features
