// The inner loops of matching: every query descriptor against every candidate of one length.
//
// Candidates are stored in blocks of eight, value k of the eight candidates side by side, so
// that one vector register holds eight candidates and each lane sums its own pair in index
// order, exactly as the plain loop does. The loops only decide which candidates are worth a
// square root; every candidate that can change a query's result is offered to that query, and a
// query's outcome does not depend on the order of the offers (ties go to the earlier candidate in
// the list), so it is the plain definition's to the last bit on every instruction set.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/match/matching.h"

namespace features {

constexpr std::size_t kCandidateLanes = 8;
// Candidates visited by all queries before the next ones, when all are: about 256 KiB, so they
// stay in the processor's second-level cache while thousands of queries pass over them.
constexpr std::size_t kTileBytes = 256 * 1024;

struct alignas(64) CandidateLanes {
    double value[kCandidateLanes];
};

// The candidates of one descriptor length, packed in the order of their norms (see matching.cpp).
struct CandidateBlocks {
    std::size_t length = 0;
    std::size_t count = 0;                  // candidates; the last block is padded with NaN
    std::vector<CandidateLanes> lanes;      // block b, value k: lanes[b * length + k]
    std::vector<int> ids;                   // ids of the candidates, in list order
    std::vector<std::size_t> listPosition;  // of the candidate packed at each place
    std::vector<double> norms;              // of the candidate packed at each place
    std::size_t blockCount() const { return (count + kCandidateLanes - 1) / kCandidateLanes; }
    // Value k of lane j of block b is at blockValues(b)[k * kCandidateLanes + j]. Pointer
    // arithmetic only: descriptors of length 0 have no values at all.
    const double* blockValues(std::size_t block) const {
        return reinterpret_cast<const double*>(lanes.data() + block * length);
    }
};

// Squared sums above the returned bound have a square root of at least `distance`, whatever the
// rounding: the square is inflated by far more than its rounding error. Tiny distances use a
// fixed bound so that the square cannot underflow.
inline double squaredBound(double distance) {
    if (distance < 0x1p-500) return 0x1p-1000;
    return distance * distance * (1.0 + 0x1p-50);
}

// What the plain loop knows about one query after the candidates offered so far.
struct NearestSoFar {
    double nearest = kNoDistance;
    double secondNearest = kNoDistance;
    std::size_t index = 0;                          // of the nearest candidate, valid once nearest < kNoDistance
    double worthBelow = squaredBound(kNoDistance);  // squared sums above this change nothing
};

// The plain loop's step for one candidate whose squared sum is `sum` and whose place in the list
// is `index`. With onlyNearest the second distance is not tracked (and not needed). Of candidates
// at the same distance the earlier in the list is the nearest, whatever the order of the offers:
// the plain loop, going through the list in order, keeps the first it meets.
template <bool onlyNearest>
inline void offer(NearestSoFar& state, double sum, std::size_t index) {
    const double d = std::sqrt(sum);
    if (d < state.nearest || (d == state.nearest && index < state.index)) {
        state.secondNearest = state.nearest;
        state.nearest = d;
        state.index = index;
    } else if (d < state.secondNearest) {
        state.secondNearest = d;
    } else {
        return;
    }
    state.worthBelow = squaredBound(onlyNearest ? state.nearest : state.secondNearest);
}

// Offers the lanes of one block named in `worth` (bit per lane) in lane order, skipping the padding
// after the last candidate and sums that the earlier lanes have made worthless.
template <bool onlyNearest>
inline void offerLanes(NearestSoFar& state, const double* sums, unsigned worth, std::size_t block,
                       const CandidateBlocks& candidates) {
    for (; worth; worth &= worth - 1) {
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(worth));
        const std::size_t place = block * kCandidateLanes + lane;
        if (place >= candidates.count) break;
        if (sums[lane] <= state.worthBelow) offer<onlyNearest>(state, sums[lane], candidates.listPosition[place]);
    }
}

// The queries that one pass of a vector loop takes together. A short last pass repeats its last
// query into spare states that are thrown away.
constexpr std::size_t kQueriesPerPass = 4;

struct QueryPass {
    const double* query[kQueriesPerPass];
    NearestSoFar* state[kQueriesPerPass];
    NearestSoFar spare[kQueriesPerPass];

    QueryPass(const double* const* queries, std::size_t queryCount, NearestSoFar* states, std::size_t first) {
        for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
            const bool real = first + j < queryCount;
            query[j] = queries[real ? first + j : queryCount - 1];
            state[j] = real ? &states[first + j] : &spare[j];
            spare[j].worthBelow = -1.0;  // offered nothing
        }
    }
};

// Offers candidate blocks [firstBlock, endBlock) to every query, in order; each query points to
// `candidates.length` values. With onlyNearest the bound follows the nearest distance alone.
template <bool onlyNearest>
void offerBlocksPlain(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                      const double* const* queries, std::size_t queryCount, NearestSoFar* states);
template <bool onlyNearest>
void offerBlocksAvx2(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                     const double* const* queries, std::size_t queryCount, NearestSoFar* states);
// Takes blocks two at a time: the packing pads every group to an even number of blocks.
template <bool onlyNearest>
void offerBlocksAvx512(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                       const double* const* queries, std::size_t queryCount, NearestSoFar* states);

}  // namespace features
