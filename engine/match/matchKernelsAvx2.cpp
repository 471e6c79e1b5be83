// AVX2: four queries against one block of eight candidates per pass (two registers a block),
// eight independent sums in flight.

#include "engine/match/internal/matchKernels.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>
#endif

namespace features {

#if FEATURES_X86_SIMD

namespace {

// Offers the lanes of one block whose squared sums may still matter.
template <bool onlyNearest>
FEATURES_TARGET_AVX2 inline void settle(NearestSoFar& state, __m256d low, __m256d high, std::size_t block,
                                        const CandidateBlocks& candidates) {
    const __m256d bound = _mm256_set1_pd(state.worthBelow);
    const int worth = _mm256_movemask_pd(_mm256_cmp_pd(low, bound, _CMP_LE_OQ)) |
                      (_mm256_movemask_pd(_mm256_cmp_pd(high, bound, _CMP_LE_OQ)) << 4);
    if (!worth) return;
    alignas(32) double values[kCandidateLanes];
    _mm256_store_pd(values, low);
    _mm256_store_pd(values + 4, high);
    offerLanes<onlyNearest>(state, values, static_cast<unsigned>(worth), block, candidates);
}

FEATURES_TARGET_AVX2 inline __m256d addSquare(__m256d sum, __m256d query, __m256d candidate) {
    const __m256d difference = _mm256_sub_pd(query, candidate);
    return _mm256_add_pd(sum, _mm256_mul_pd(difference, difference));
}

// The same value as addSquare: query * 1 - candidate is rounded once, from the exact difference,
// so it is the subtraction to the last bit. It runs on the multiplying units, which leaves the
// adding units free for the other half of the sums (as on AVX-512).
FEATURES_TARGET_AVX2 inline __m256d addSquareOnMultipliers(__m256d sum, __m256d query, __m256d candidate) {
    const __m256d difference = _mm256_fmsub_pd(query, _mm256_set1_pd(1.0), candidate);
    return _mm256_add_pd(sum, _mm256_mul_pd(difference, difference));
}

template <bool onlyNearest>
FEATURES_TARGET_AVX2 void offerPasses(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                                      const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    if (queryCount == 0) return;
    const std::size_t length = candidates.length;
    for (std::size_t q = 0; q < queryCount; q += kQueriesPerPass) {
        QueryPass pass(queries, queryCount, states, q);
        const double* const* query = pass.query;
        NearestSoFar* const* state = pass.state;
        for (std::size_t b = firstBlock; b < endBlock; ++b) {
            const double* c = candidates.blockValues(b);
            __m256d s0l = _mm256_setzero_pd(), s0h = s0l, s1l = s0l, s1h = s0l;
            __m256d s2l = s0l, s2h = s0l, s3l = s0l, s3h = s0l;
            for (std::size_t k = 0; k < length; ++k) {
                const __m256d vl = _mm256_load_pd(c + k * kCandidateLanes);
                const __m256d vh = _mm256_load_pd(c + k * kCandidateLanes + 4);
                const __m256d x0 = _mm256_broadcast_sd(query[0] + k);
                const __m256d x1 = _mm256_broadcast_sd(query[1] + k);
                const __m256d x2 = _mm256_broadcast_sd(query[2] + k);
                const __m256d x3 = _mm256_broadcast_sd(query[3] + k);
                s0l = addSquare(s0l, x0, vl);
                s0h = addSquare(s0h, x0, vh);
                s1l = addSquare(s1l, x1, vl);
                s1h = addSquare(s1h, x1, vh);
                s2l = addSquareOnMultipliers(s2l, x2, vl);
                s2h = addSquareOnMultipliers(s2h, x2, vh);
                s3l = addSquareOnMultipliers(s3l, x3, vl);
                s3h = addSquareOnMultipliers(s3h, x3, vh);
            }
            settle<onlyNearest>(*state[0], s0l, s0h, b, candidates);
            settle<onlyNearest>(*state[1], s1l, s1h, b, candidates);
            settle<onlyNearest>(*state[2], s2l, s2h, b, candidates);
            settle<onlyNearest>(*state[3], s3l, s3h, b, candidates);
        }
    }
}

}  // namespace

template <bool onlyNearest>
void offerBlocksAvx2(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                     const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    offerPasses<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
}

#else

// Without vector code this path runs the plain loops.
template <bool onlyNearest>
void offerBlocksAvx2(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                     const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    offerBlocksPlain<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
}

#endif

template void offerBlocksAvx2<true>(const CandidateBlocks&, std::size_t, std::size_t, const double* const*, std::size_t,
                                    NearestSoFar*);
template void offerBlocksAvx2<false>(const CandidateBlocks&, std::size_t, std::size_t, const double* const*,
                                     std::size_t, NearestSoFar*);

}  // namespace features
