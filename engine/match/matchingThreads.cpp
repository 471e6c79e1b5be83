// Splitting matching's queries into ranges for the threads.
#include "engine/match/internal/matchingThreads.h"

#include <algorithm>

#include "engine/match/internal/matchKernels.h"
#include "support/threads.h"

namespace features {

namespace {

// Below this many value comparisons in all, one thread finishes before others would start.
constexpr std::size_t kWorkForThreads = std::size_t(1) << 20;

// Ranges per thread: enough that a thread slowed by other programs hands its share to the
// others, few enough that each range still meets every candidate with many queries at once.
constexpr std::size_t kRangesPerThread = 8;

}  // namespace

void forQueryRanges(std::size_t queryCount, std::size_t workPerQuery,
                    const std::function<void(std::size_t, std::size_t)>& offer) {
    const int threads = threadCount();
    if (threads <= 1 || queryCount * std::max<std::size_t>(workPerQuery, 1) < kWorkForThreads) {
        if (queryCount > 0) offer(0, queryCount);
        return;
    }
    // Whole passes of the vector loops in every range but the last.
    std::size_t range = queryCount / (static_cast<std::size_t>(threads) * kRangesPerThread) + 1;
    range = (range + kQueriesPerPass - 1) / kQueriesPerPass * kQueriesPerPass;
    parallelForChunks(queryCount, range, threads, offer, false);
}

}  // namespace features
