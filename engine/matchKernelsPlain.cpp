// The portable loop: eight candidates at a time with one sum per lane, which a compiler may
// vectorise without reordering any sum.
#include "engine/matchKernels.h"

namespace {

// Compares each query with a range of packed candidate blocks by squared distance and offers those
// within the query's bound to its state. States carry over between calls, so resetNearest prepares
// them before the first range and later ranges continue the same search. The run-time onlyNearest
// flag selects one of two template instances, which keeps that choice out of the loops.
template <bool onlyNearest>
void offerBlocks(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                 const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    const std::size_t length = candidates.length;
    for (std::size_t q = 0; q < queryCount; ++q) {
        const double* query = queries[q];
        NearestSoFar& state = states[q];
        for (std::size_t b = firstBlock; b < endBlock; ++b) {
            const double* block = candidates.blockValues(b);
            double sums[kCandidateLanes] = {};
            for (std::size_t k = 0; k < length; ++k) {
                for (std::size_t lane = 0; lane < kCandidateLanes; ++lane) {
                    // Value k of all lanes lies together: with 8 lanes, value 3 of lane 2 is at 3
                    // * 8 + 2 = 26.
                    const double difference = query[k] - block[k * kCandidateLanes + lane];
                    sums[lane] += difference * difference;
                }
            }
            for (std::size_t lane = 0; lane < kCandidateLanes; ++lane) {
                const std::size_t index = b * kCandidateLanes + lane;
                // The last blocks may hold padding: with 10 candidates in 8 lanes, block 1 offers
                // indices 8 and 9 and stops at 10.
                if (index >= candidates.count) break;
                if (sums[lane] <= state.worthBelow) offer<onlyNearest>(state, sums[lane], index);
            }
        }
    }
}

}  // namespace

void resetNearest(NearestSoFar* states, std::size_t queryCount) {
    for (std::size_t q = 0; q < queryCount; ++q) {
        states[q] = NearestSoFar();
        // The kernels compare this bound with squared sums, so kNoDistance goes through
        // squaredBound first.
        states[q].worthBelow = squaredBound(kNoDistance);
    }
}

void offerBlocksPlain(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                      const double* const* queries, std::size_t queryCount, NearestSoFar* states,
                      bool onlyNearest) {
    if (onlyNearest) {
        offerBlocks<true>(candidates, firstBlock, endBlock, queries, queryCount, states);
    } else {
        offerBlocks<false>(candidates, firstBlock, endBlock, queries, queryCount, states);
    }
}
