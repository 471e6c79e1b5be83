// How many threads the toolkit uses, and a parallel loop over indices on that many threads.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <system_error>

namespace features {

// The environment variable FEATURES_THREADS when it holds a positive decimal integer (at most
// kMaxThreads; larger is taken as kMaxThreads), otherwise the number of cores the standard library
// reports, at least 1. A value that is not a positive integer (empty, "0", "-2", "4x") is ignored:
// the default applies, so a typo can slow a run down but never stops it.
// On a thread under a ThreadLimit, at most that limit.
int threadCount();

// While it lives, threadCount() on this thread gives at most `most` (at least 1). parallelFor puts
// every call of its work under one: a loop nested inside parallel work takes only its share of the
// threads instead of starting a full set on every outer thread.
class ThreadLimit {
public:
    explicit ThreadLimit(int most);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    int previous_;
};

// Above any machine this runs on; keeps a wild setting from starting thousands of threads.
constexpr int kMaxThreads = 256;

// Calls work(index) once for every index in [0, count), on up to `threads` threads, the calling
// thread being one of them; returns when all calls have returned. Threads take the next index
// from a shared counter, so uneven work spreads by itself. With threads <= 1 or count <= 1 the
// calls run on the calling thread, in order, with no thread started. If calls throw, the first
// exception caught is rethrown on the calling thread once every thread has stopped; indices not
// yet taken by then are skipped. Inside work, threadCount() gives `threads` divided among the
// threads running it (1 when every one of them runs). Started threads prepare a heap of their own
// (preferHugePagesInThisThread) unless `allocates` is false: work that takes no heap memory spares
// that fresh mapping and its first huge page.
void parallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& work, bool allocates = true);

// The same over chunks: calls work(begin, end) for consecutive ranges of at most `chunk` indices
// covering [0, count), for work whose indices are too cheap to hand out one at a time.
void parallelForChunks(std::size_t count, std::size_t chunk, int threads,
                       const std::function<void(std::size_t, std::size_t)>& work, bool allocates = true);

// Runs work on a thread of its own and returns its future. Where the system gives no thread (a
// process limit), work runs instead on the thread that asks for its result, when it asks
// (future.get()); a future never asked leaves it unrun.
template <class Work>
auto runOnOwnThread(const Work& work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}

}  // namespace features
