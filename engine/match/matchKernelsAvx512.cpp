// AVX-512: four queries against sixteen candidates per pass, eight independent sums in flight.

#include "engine/match/internal/matchKernels.h"
#include "support/avx512Code.h"

namespace features {

#if FEATURES_X86_SIMD

namespace {

// Offers the lanes of one block whose squared sums may still matter.
template <bool onlyNearest>
FEATURES_TARGET_AVX512 inline void settle(NearestSoFar& state, __m512d sums, std::size_t block,
                                          const CandidateBlocks& candidates) {
    __mmask8 worth = _mm512_cmp_pd_mask(sums, _mm512_set1_pd(state.worthBelow), _CMP_LE_OQ);
    if (!worth) return;
    alignas(64) double values[kCandidateLanes];
    _mm512_store_pd(values, sums);
    offerLanes<onlyNearest>(state, values, static_cast<unsigned>(worth), block, candidates);
}

FEATURES_TARGET_AVX512 inline __m512d addSquare(__m512d sum, __m512d query, __m512d candidate) {
    const __m512d difference = _mm512_sub_pd(query, candidate);
    return _mm512_add_pd(sum, _mm512_mul_pd(difference, difference));
}

// The same value as addSquare: query * 1 - candidate is rounded once, from the exact difference,
// so it is the subtraction to the last bit. It runs on the multiplying units, which leaves the
// adding units free for the other half of the sums.
FEATURES_TARGET_AVX512 inline __m512d addSquareOnMultipliers(__m512d sum, __m512d query, __m512d candidate) {
    const __m512d difference = _mm512_fmsub_pd(query, _mm512_set1_pd(1.0), candidate);
    return _mm512_add_pd(sum, _mm512_mul_pd(difference, difference));
}

template <bool onlyNearest>
FEATURES_TARGET_AVX512 void offerPasses(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                                        const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    if (queryCount == 0) return;
    const std::size_t length = candidates.length;
    // A last odd block has its padding partner, whose lanes are never offered.
    endBlock += endBlock % 2;
    for (std::size_t q = 0; q < queryCount; q += kQueriesPerPass) {
        QueryPass pass(queries, queryCount, states, q);
        const double* const* query = pass.query;
        NearestSoFar* const* state = pass.state;
        for (std::size_t b = firstBlock; b < endBlock; b += 2) {
            const double* c0 = candidates.blockValues(b);
            const double* c1 = candidates.blockValues(b + 1);
            __m512d s00 = _mm512_setzero_pd(), s01 = s00, s10 = s00, s11 = s00;
            __m512d s20 = s00, s21 = s00, s30 = s00, s31 = s00;
            for (std::size_t k = 0; k < length; ++k) {
                const __m512d v0 = _mm512_load_pd(c0 + k * kCandidateLanes);
                const __m512d v1 = _mm512_load_pd(c1 + k * kCandidateLanes);
                const __m512d x0 = _mm512_set1_pd(query[0][k]);
                const __m512d x1 = _mm512_set1_pd(query[1][k]);
                const __m512d x2 = _mm512_set1_pd(query[2][k]);
                const __m512d x3 = _mm512_set1_pd(query[3][k]);
                s00 = addSquare(s00, x0, v0);
                s01 = addSquare(s01, x0, v1);
                s10 = addSquare(s10, x1, v0);
                s11 = addSquare(s11, x1, v1);
                s20 = addSquareOnMultipliers(s20, x2, v0);
                s21 = addSquareOnMultipliers(s21, x2, v1);
                s30 = addSquareOnMultipliers(s30, x3, v0);
                s31 = addSquareOnMultipliers(s31, x3, v1);
            }
            settle<onlyNearest>(*state[0], s00, b, candidates);
            settle<onlyNearest>(*state[0], s01, b + 1, candidates);
            settle<onlyNearest>(*state[1], s10, b, candidates);
            settle<onlyNearest>(*state[1], s11, b + 1, candidates);
            settle<onlyNearest>(*state[2], s20, b, candidates);
            settle<onlyNearest>(*state[2], s21, b + 1, candidates);
            settle<onlyNearest>(*state[3], s30, b, candidates);
            settle<onlyNearest>(*state[3], s31, b + 1, candidates);
        }
    }
}

}  // namespace

template <bool onlyNearest>
void offerBlocksAvx512(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                       const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    offerPasses<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
}

#else

// Without vector code this path runs the plain loops.
template <bool onlyNearest>
void offerBlocksAvx512(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                       const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    offerBlocksPlain<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
}

#endif

template void offerBlocksAvx512<true>(const CandidateBlocks&, std::size_t, std::size_t, const double* const*,
                                      std::size_t, NearestSoFar*);
template void offerBlocksAvx512<false>(const CandidateBlocks&, std::size_t, std::size_t, const double* const*,
                                       std::size_t, NearestSoFar*);

}  // namespace features
