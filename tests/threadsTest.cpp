// The thread count from FEATURES_THREADS and parallelFor: every index once, on the caller alone
// for one thread, and exceptions carried back to the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scopedThreads.h"
#include "support/threads.h"

using namespace features;

namespace {

// Checks how the thread count is read from the environment, how the parallel loops hand out
// indices, and how the two combine when loops are nested. ScopedThreads sets the variable for a
// test, and threadCount() is then asked both outside and inside running loops. Work that may run
// on several threads reports through atomics, which are read after the loop has returned.
TEST(ThreadCount, ReadsPositiveIntegersAndIgnoresAnythingElse) {
    ScopedThreads unset(nullptr);
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of one; the
    // upper cap is the same as for values from the variable.
    const int cores =
        std::max(1, static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), kMaxThreads)));
    EXPECT_EQ(threadCount(), cores);
    // Numbers too large are capped, even one that fits no integer type, while a sign, a space or a
    // trailing character makes the whole value count as unset: "4x" is not read as 4.
    const struct {
        const char* value;
        int expected;  // 0: the default
    } cases[] = {{"1", 1},
                 {"3", 3},
                 {"007", 7},
                 {"256", 256},
                 {"257", kMaxThreads},
                 {"99999999999999999999999", kMaxThreads},
                 {"", 0},
                 {"0", 0},
                 {"-2", 0},
                 {"+2", 0},
                 {" 2", 0},
                 {"2 ", 0},
                 {"4x", 0},
                 {"two", 0},
                 {"1.5", 0}};
    for (const auto& c : cases) {
        ScopedThreads set(c.value);
        EXPECT_EQ(threadCount(), c.expected ? c.expected : cores) << '"' << c.value << '"';
    }
}

TEST(ParallelFor, RunsEveryIndexExactlyOnce) {
    for (int threads : {1, 2, 7}) {
        for (std::size_t count : {0, 1, 2, 7, 1000}) {
            // The trailing parentheses set every counter to zero. The array has no elements for a
            // count of 0, where the loop must simply return.
            std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[count]());
            parallelFor(count, threads, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << count << ", threads " << threads;
            }
        }
    }
}

TEST(ParallelFor, OneThreadRunsInOrderOnTheCaller) {
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    // The plain vector and bool need no lock only because a single thread may run this work.
    parallelFor(50, 1, [&](std::size_t i) {
        order.push_back(i);
        elsewhere |= std::this_thread::get_id() != caller;
    });
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(order.size(), 50u);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(ParallelFor, RethrowsAWorkersExceptionOnTheCaller) {
    for (int threads : {1, 2, 7}) {
        std::atomic<int> finished{0};
        try {
            parallelFor(200, threads, [&](std::size_t i) {
                if (i == 37) throw std::runtime_error("index 37");
                ++finished;
            });
            // Reached only when the loop returns normally, so an exception that got lost is
            // reported.
            ADD_FAILURE() << "no exception with " << threads << " threads";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "index 37");
        }
        // Nothing runs after the call has returned.
        const int seen = finished.load();
        // The pause gives a straggling worker time to raise the counter. Such a worker would also
        // be using `finished` after this pass of the loop has destroyed it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(finished.load(), seen);
    }
}

// Loops nested in parallel work share the outer loop's threads instead of each starting a full set.
TEST(ParallelFor, NestedWorkGetsItsShareOfTheThreads) {
    ScopedThreads eight(8);
    // The expected shares fit min(threads, 8) divided by the number of threads that have work,
    // rounded down. Three indices on 8 threads give 8 / 3 = 2; 100 indices on 2 threads give 2 / 2
    // = 1, although 8 are set; a request for 32 counts as 8.
    const struct {
        std::size_t count;
        int threads;
        int inside;  // threadCount() seen by the work
    } cases[] = {{100, 8, 1}, {100, 2, 1}, {2, 8, 4}, {3, 8, 2}, {1, 8, 8}, {100, 1, 1}, {1, 32, 8}};
    for (const auto& c : cases) {
        std::atomic<int> least{1000}, most{0};
        parallelFor(c.count, c.threads, [&](std::size_t) {
            const int seen = threadCount();
            // A failed exchange loads the current value into `old`, so the loop tries again only
            // while `seen` is still lower. Equal least and most values then prove that all the
            // work saw the same count.
            for (int old = least; seen < old && !least.compare_exchange_weak(old, seen);) {
            }
            for (int old = most; seen > old && !most.compare_exchange_weak(old, seen);) {
            }
        });
        EXPECT_EQ(least.load(), c.inside) << c.count << " indices on " << c.threads << " threads";
        EXPECT_EQ(most.load(), c.inside) << c.count << " indices on " << c.threads << " threads";
    }
    EXPECT_EQ(threadCount(), 8);  // the limit ends with the loop
    {
        ThreadLimit three(3);
        EXPECT_EQ(threadCount(), 3);
        ThreadLimit five(5);  // a limit never raises an outer one
        EXPECT_EQ(threadCount(), 3);
    }
    EXPECT_EQ(threadCount(), 8);
}

TEST(ParallelForChunks, CoversEveryIndexOnceInRangesOfAtMostTheChunk) {
    for (int threads : {1, 2, 7}) {
        for (std::size_t count : {0, 1, 9, 10, 11, 1001}) {
            // A chunk of 0 is expected to act as 1, and 5000 exceeds every count here. The counts
            // 9, 10 and 11 lie around the chunk of 10.
            for (std::size_t chunk : {0, 1, 3, 10, 5000}) {
                std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[count]());
                std::atomic<bool> tooLong{false};
                parallelForChunks(count, chunk, threads, [&](std::size_t begin, std::size_t end) {
                    // Empty or reversed ranges are flagged as well, so with a count of 0 the work
                    // may not be called at all.
                    if (end <= begin || end - begin > std::max<std::size_t>(chunk, 1)) tooLong = true;
                    for (std::size_t i = begin; i < end; ++i) ++runs[i];
                });
                EXPECT_FALSE(tooLong) << count << " in chunks of " << chunk;
                for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
            }
        }
    }
}

}  // namespace
