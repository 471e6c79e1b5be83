// The portable loop: eight candidates at a time with one sum per lane, which a compiler may
// vectorise without reordering any sum.
#include "engine/match/internal/matchKernels.h"

namespace features {

// Queries are handled one by one: states[q] gathers the offers for queries[q] and carries its
// bounds over from earlier calls, so a caller may offer the blocks in several steps.
template <bool onlyNearest>
void offerBlocksPlain(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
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
                    // Value k of all lanes lies side by side: with eight lanes, value 2 of lane 3
                    // is at 2 * 8 + 3 = 19.
                    const double difference = query[k] - block[k * kCandidateLanes + lane];
                    sums[lane] += difference * difference;
                }
            }
            // Eight lanes give the mask 255, so padding lanes are included; their NaN values make
            // NaN sums, which compare false with any bound.
            offerLanes<onlyNearest>(state, sums, (1u << kCandidateLanes) - 1, b, candidates);
        }
    }
}

// The body is visible only in this source file, so both variants must be instantiated here for
// other files to link.
template void offerBlocksPlain<true>(const CandidateBlocks&, std::size_t, std::size_t, const double* const*,
                                     std::size_t, NearestSoFar*);
template void offerBlocksPlain<false>(const CandidateBlocks&, std::size_t, std::size_t, const double* const*,
                                      std::size_t, NearestSoFar*);

}  // namespace features
