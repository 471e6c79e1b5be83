// AVX-512 with byte dot products: four queries against thirty-two candidates per pass, each
// instruction adding four products of byte values for sixteen candidates.

#include <climits>

#include "engine/byteMatching.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <immintrin.h>

namespace {

constexpr std::size_t kByteQueriesPerPass = 4;

// Offers the lanes of one block whose squared sums may still matter. `dots` holds the sums of
// c (q - 128); with the query's norm and the candidates' offsets they make sum (q - c)^2.
template <bool onlyNearest>
FEATURES_TARGET_AVX512_VNNI inline void settle(NearestSoFar& state, __m512i dots, std::int32_t norm, std::size_t block,
                                               const ByteCandidates& candidates) {
    const __m512i offsets = _mm512_loadu_si512(candidates.offsets.data() + block * kByteLanes);
    const __m512i sums =
        _mm512_sub_epi32(_mm512_add_epi32(_mm512_set1_epi32(norm), offsets), _mm512_add_epi32(dots, dots));
    // Whole sums at most the bound are those at most its integer part.
    const double bound = state.worthBelow;
    const std::int32_t limit = bound >= 0x1p31 ? INT_MAX : bound < 0.0 ? -1 : static_cast<std::int32_t>(bound);
    unsigned worth = _mm512_cmple_epi32_mask(sums, _mm512_set1_epi32(limit));
    if (!worth) return;
    alignas(64) std::int32_t values[kByteLanes];
    _mm512_store_si512(values, sums);
    for (; worth; worth &= worth - 1) {
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(worth));
        const std::size_t place = block * kByteLanes + lane;
        if (place >= candidates.count) break;
        const double sum = values[lane];
        if (sum <= state.worthBelow) offer<onlyNearest>(state, sum, place);
    }
}

template <bool onlyNearest>
FEATURES_TARGET_AVX512_VNNI void offerPasses(const ByteCandidates& candidates, std::size_t firstBlock,
                                             std::size_t endBlock, const ByteQueries& queries, std::size_t begin,
                                             std::size_t end, NearestSoFar* states) {
    if (begin >= end) return;
    const std::size_t quads = candidates.quads;
    // A last odd block has its padding partner, whose lanes are never offered.
    endBlock += endBlock % 2;
    for (std::size_t first = begin; first < end; first += kByteQueriesPerPass) {
        // A short last pass repeats its last query into spare states that are thrown away.
        const std::int32_t* query[kByteQueriesPerPass];
        std::int32_t norm[kByteQueriesPerPass];
        NearestSoFar* state[kByteQueriesPerPass];
        NearestSoFar spare[kByteQueriesPerPass];
        for (std::size_t j = 0; j < kByteQueriesPerPass; ++j) {
            const bool real = first + j < end;
            const std::size_t q = real ? first + j : end - 1;
            query[j] = queries.values.data() + q * quads;
            norm[j] = queries.norms[q];
            state[j] = real ? &states[q - begin] : &spare[j];
            spare[j].worthBelow = -1.0;  // offered nothing
        }
        for (std::size_t b = firstBlock; b < endBlock; b += 2) {
            const ByteQuad* c0 = candidates.values.data() + b * quads;
            const ByteQuad* c1 = c0 + quads;
            __m512i s00 = _mm512_setzero_si512(), s01 = s00, s10 = s00, s11 = s00;
            __m512i s20 = s00, s21 = s00, s30 = s00, s31 = s00;
            for (std::size_t k = 0; k < quads; ++k) {
                const __m512i v0 = _mm512_load_si512(c0 + k);
                const __m512i v1 = _mm512_load_si512(c1 + k);
                const __m512i x0 = _mm512_set1_epi32(query[0][k]);
                const __m512i x1 = _mm512_set1_epi32(query[1][k]);
                const __m512i x2 = _mm512_set1_epi32(query[2][k]);
                const __m512i x3 = _mm512_set1_epi32(query[3][k]);
                s00 = _mm512_dpbusd_epi32(s00, v0, x0);
                s01 = _mm512_dpbusd_epi32(s01, v1, x0);
                s10 = _mm512_dpbusd_epi32(s10, v0, x1);
                s11 = _mm512_dpbusd_epi32(s11, v1, x1);
                s20 = _mm512_dpbusd_epi32(s20, v0, x2);
                s21 = _mm512_dpbusd_epi32(s21, v1, x2);
                s30 = _mm512_dpbusd_epi32(s30, v0, x3);
                s31 = _mm512_dpbusd_epi32(s31, v1, x3);
            }
            settle<onlyNearest>(*state[0], s00, norm[0], b, candidates);
            settle<onlyNearest>(*state[0], s01, norm[0], b + 1, candidates);
            settle<onlyNearest>(*state[1], s10, norm[1], b, candidates);
            settle<onlyNearest>(*state[1], s11, norm[1], b + 1, candidates);
            settle<onlyNearest>(*state[2], s20, norm[2], b, candidates);
            settle<onlyNearest>(*state[2], s21, norm[2], b + 1, candidates);
            settle<onlyNearest>(*state[3], s30, norm[3], b, candidates);
            settle<onlyNearest>(*state[3], s31, norm[3], b + 1, candidates);
        }
    }
}

}  // namespace

template <bool onlyNearest>
void offerByteBlocksAvx512(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                           const ByteQueries& queries, std::size_t begin, std::size_t end, NearestSoFar* states) {
    offerPasses<onlyNearest>(candidates, firstBlock, endBlock, queries, begin, end, states);
}

#else

// Without vector code byteMatchingAvailable() is false and nothing calls this.
template <bool onlyNearest>
void offerByteBlocksAvx512(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&, std::size_t,
                           std::size_t, NearestSoFar*) {}

#endif

template void offerByteBlocksAvx512<true>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                          std::size_t, std::size_t, NearestSoFar*);
template void offerByteBlocksAvx512<false>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                           std::size_t, std::size_t, NearestSoFar*);
