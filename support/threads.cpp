// The thread count from the environment and parallelFor on std::thread.
#include "support/threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "support/processMemory.h"

namespace features {

namespace {

// A positive decimal integer, nothing else; 0 when the text is anything else.
int positiveInteger(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        // The cap after each digit keeps long numbers from overflowing: "9999" goes 9, 99, 257,
        // 257, and returns 256. The loop still reads on, so "9999x" gives 0.
        value = std::min<long>(value * 10 + (*c - '0'), kMaxThreads + 1L);
    }
    return static_cast<int>(std::min<long>(value, kMaxThreads));
}

// 0: no limit on this thread.
thread_local int limitHere = 0;

int unlimitedThreadCount() {
    if (int chosen = positiveInteger(std::getenv("FEATURES_THREADS"))) return chosen;
    // The standard library may report 0 when it cannot tell.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxThreads));
}

}  // namespace

int threadCount() {
    const int count = unlimitedThreadCount();
    return limitHere > 0 ? std::min(count, limitHere) : count;
}

// A nested limit can only tighten: 8 inside 4 stays 4. The destructor puts back the saved value,
// so limits must end in reverse order, on the thread that made them.
ThreadLimit::ThreadLimit(int most) : previous_(limitHere) {
    most = std::max(most, 1);
    limitHere = previous_ > 0 ? std::min(previous_, most) : most;
}

ThreadLimit::~ThreadLimit() { limitHere = previous_; }

void parallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work, bool allocates) {
    if (threads <= 1 || count <= 1) {
        // Nothing runs beside this loop, so nested loops may have all the threads.
        const ThreadLimit share(threads);
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    const std::size_t runners = std::min<std::size_t>(static_cast<std::size_t>(threads), count);
    // With 10 threads and 4 indices, 4 runners get 2 each. Runners never exceed threads, so the
    // share is at least 1.
    const int share = threads / static_cast<int>(runners);
    auto run = [&] {
        // The limit is thread-local, so each runner sets its own.
        const ThreadLimit limit(share);
        try {
            for (std::size_t i = next++; i < count && !failed.load(std::memory_order_relaxed); i = next++) {
                work(i);
            }
        } catch (...) {
            // An exception leaving a std::thread would terminate the process, so it is kept here
            // for the caller.
            std::lock_guard<std::mutex> lock(errorMutex);
            if (!firstError) firstError = std::current_exception();
            failed = true;
        }
    };
    const std::size_t helpers = runners - 1;
    std::vector<std::thread> started;
    // Reserved before any thread starts, so no later reallocation can fail while threads run.
    started.reserve(helpers);
    try {
        for (std::size_t t = 0; t < helpers; ++t) {
            started.emplace_back([&run, allocates] {
                if (allocates) preferHugePagesInThisThread();
                run();
            });
        }
    } catch (...) {
        // No more threads to be had: the ones started and this one share the work.
    }
    run();
    // The threads use this call's locals by reference, so all must end before it returns or
    // throws.
    for (std::thread& thread : started) thread.join();
    if (firstError) std::rethrow_exception(firstError);
}

void parallelForChunks(std::size_t count, std::size_t chunk, int threads,
                       const std::function<void(std::size_t, std::size_t)>& work, bool allocates) {
    chunk = std::max<std::size_t>(chunk, 1);
    // Rounds up without the overflow count + chunk - 1 could have: 10 by 4 gives 3 chunks, the
    // last being [8, 10).
    const std::size_t chunks = count / chunk + (count % chunk != 0);
    parallelFor(
        chunks, threads, [&](std::size_t c) { work(c * chunk, std::min(count, (c + 1) * chunk)); }, allocates);
}

}  // namespace features
