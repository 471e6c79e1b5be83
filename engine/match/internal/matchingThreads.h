// How matching shares its queries among threads.
#pragma once

#include <cstddef>
#include <functional>

namespace features {

// Calls offer(begin, end) for consecutive ranges of queries that together cover [0, queryCount),
// on up to threadCount() threads (support/threads.h). Each query's search is independent of the
// others, so any split gives the same results. `workPerQuery` (candidates times descriptor
// length) keeps small searches on the calling thread, where starting threads would cost more
// than they save. `offer` must take no heap memory (see parallelFor).
void forQueryRanges(std::size_t queryCount, std::size_t workPerQuery,
                    const std::function<void(std::size_t, std::size_t)>& offer);

}  // namespace features
