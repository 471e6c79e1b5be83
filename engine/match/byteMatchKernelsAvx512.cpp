// AVX-512 with byte dot products: four queries against sixty-four candidates per pass, each
// instruction adding four products of byte values for sixteen candidates.

#include "engine/match/internal/byteMatchKernels.h"
#include "support/avx512Code.h"

namespace features {

#if FEATURES_X86_SIMD

namespace {

// Offers the lanes of one block whose squared sums may still matter. `dots` holds the sums of
// c (q - 128); with the query's norm and the candidates' offsets they make sum (q - c)^2.
template <bool onlyNearest>
FEATURES_TARGET_AVX512_VNNI inline void settle(NearestSoFar& state, __m512i dots, std::int32_t norm, std::size_t block,
                                               const ByteCandidates& candidates) {
    const __m512i offsets = _mm512_loadu_si512(candidates.offsets.data() + block * kByteLanes);
    const __m512i sums =
        _mm512_sub_epi32(_mm512_add_epi32(_mm512_set1_epi32(norm), offsets), _mm512_add_epi32(dots, dots));
    unsigned worth = _mm512_cmple_epi32_mask(sums, _mm512_set1_epi32(wholeSumLimit(state.worthBelow)));
    if (!worth) return;
    alignas(64) std::int32_t values[kByteLanes];
    _mm512_store_si512(values, sums);
    offerWholeSums<onlyNearest>(state, values, worth, block * kByteLanes, candidates);
}

// sum + four products of unsigned bytes of u and signed bytes of s, lane by lane. The instruction
// adds in place; through the intrinsic GCC copied every sum to another register and back.
FEATURES_TARGET_AVX512_VNNI inline __m512i addDots(__m512i sum, __m512i u, __m512i s) {
    asm("vpdpbusd %2, %1, %0" : "+v"(sum) : "v"(u), "v"(s));
    return sum;
}

template <bool onlyNearest>
FEATURES_TARGET_AVX512_VNNI void offerPasses(const ByteCandidates& candidates, std::size_t firstBlock,
                                             std::size_t endBlock, const ByteQueries& queries, std::size_t begin,
                                             std::size_t end, NearestSoFar* states) {
    if (begin >= end) return;
    const std::size_t quads = candidates.quads;
    // A last short group of blocks has padding partners, whose lanes are never offered.
    endBlock = (endBlock + kBlocksPerPass - 1) / kBlocksPerPass * kBlocksPerPass;
    for (std::size_t first = begin; first < end; first += kQueriesPerPass) {
        ByteQueryPass<std::int32_t> pass(queries.values, queries, begin, end, states, first);
        const std::int32_t* const* query = pass.query;
        const std::int32_t* norm = pass.norm;
        NearestSoFar* const* state = pass.state;
        for (std::size_t b = firstBlock; b < endBlock; b += kBlocksPerPass) {
            const ByteQuad* block = candidates.values.data() + b * quads;
            __m512i sums[kQueriesPerPass][kBlocksPerPass];
#pragma GCC unroll 4
            for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
#pragma GCC unroll 4
                for (std::size_t i = 0; i < kBlocksPerPass; ++i) sums[j][i] = _mm512_setzero_si512();
            }
            for (std::size_t k = 0; k < quads; ++k) {
                __m512i values[kBlocksPerPass];
#pragma GCC unroll 4
                for (std::size_t i = 0; i < kBlocksPerPass; ++i) values[i] = _mm512_load_si512(block + i * quads + k);
#pragma GCC unroll 4
                for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
                    const __m512i x = _mm512_set1_epi32(query[j][k]);
#pragma GCC unroll 4
                    for (std::size_t i = 0; i < kBlocksPerPass; ++i) sums[j][i] = addDots(sums[j][i], values[i], x);
                }
            }
#pragma GCC unroll 4
            for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
#pragma GCC unroll 4
                for (std::size_t i = 0; i < kBlocksPerPass; ++i)
                    settle<onlyNearest>(*state[j], sums[j][i], norm[j], b + i, candidates);
            }
        }
    }
}

}  // namespace

FEATURES_TARGET_AVX512 bool wholeBytesAvx512(const double* values, std::size_t count, std::uint8_t* bytes,
                                             std::int32_t& sum, std::int32_t& squares) {
    __m256i sums = _mm256_setzero_si256(), squareSums = sums;
    __mmask8 notBytes = 0;
    for (std::size_t k = 0; k < count; k += 8) {
        const __mmask8 real = count - k >= 8 ? 0xff : static_cast<__mmask8>((1u << (count - k)) - 1);
        const __m512d v = _mm512_maskz_loadu_pd(real, values + k);
        // Values outside int's range and NaN become INT_MIN, which is no byte.
        const __m256i whole = _mm512_maskz_cvttpd_epi32(0xff, v);
        notBytes |= _mm512_mask_cmp_pd_mask(real, _mm512_maskz_cvtepi32_pd(0xff, whole), v, _CMP_NEQ_UQ);
        notBytes |= _mm256_mask_cmpgt_epu32_mask(real, whole, _mm256_set1_epi32(255));
        _mm256_mask_cvtepi32_storeu_epi8(bytes + k, real, whole);
        sums = _mm256_add_epi32(sums, whole);
        squareSums = _mm256_add_epi32(squareSums, _mm256_mullo_epi32(whole, whole));
    }
    if (notBytes) return false;
    alignas(32) std::int32_t lanes[8], squareLanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(squareLanes), squareSums);
    sum = squares = 0;
    for (int j = 0; j < 8; ++j) {
        sum += lanes[j];
        squares += squareLanes[j];
    }
    return true;
}

template <bool onlyNearest>
void offerByteBlocksAvx512(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                           const ByteQueries& queries, std::size_t begin, std::size_t end, NearestSoFar* states) {
    offerPasses<onlyNearest>(candidates, firstBlock, endBlock, queries, begin, end, states);
}

#else

// Without vector code this path runs the plain loop.
bool wholeBytesAvx512(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                      std::int32_t& squares) {
    return wholeBytesPlain(values, count, bytes, sum, squares);
}

// Without vector code byteMatchingAvailable() is false and nothing calls this.
template <bool onlyNearest>
void offerByteBlocksAvx512(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&, std::size_t,
                           std::size_t, NearestSoFar*) {}

#endif

template void offerByteBlocksAvx512<true>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                          std::size_t, std::size_t, NearestSoFar*);
template void offerByteBlocksAvx512<false>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                           std::size_t, std::size_t, NearestSoFar*);

}  // namespace features
