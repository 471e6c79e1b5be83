// AVX2: four queries against eight candidates per pass. The candidates' bytes widen to 16 bits
// and each multiply-add instruction sums two products per 32-bit lane, for four candidates at a
// time; two lanes per candidate are added at the end.

#include "engine/match/internal/byteMatchKernels.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <cstring>
#include <immintrin.h>
#endif

namespace features {

#if FEATURES_X86_SIMD

namespace {

constexpr std::size_t kHalfLanes = kByteLanes / 2;

// The squared sums of one query with eight candidates, norm + offset - 2 dot, in the lane order
// 0 1 4 5 2 3 6 7 that the pairwise additions leave them in. Lanes of `low` hold two partial sums
// of c (q - 128) for each of the first four candidates, those of `high` for the next four;
// `normAndOffsets` is in the same lane order.
FEATURES_TARGET_AVX2 inline __m256i squaredSums(__m256i low, __m256i high, __m256i normAndOffsets) {
    const __m256i dots = _mm256_hadd_epi32(low, high);
    return _mm256_sub_epi32(normAndOffsets, _mm256_add_epi32(dots, dots));
}

// Offers the lanes of eight candidates from firstPlace on whose squared sums (in the order above)
// are not above `limit`, the state's wholeSumLimit in every lane.
template <bool onlyNearest>
FEATURES_TARGET_AVX2 inline void settle(NearestSoFar& state, __m256i sums, __m256i limit, std::size_t firstPlace,
                                        const ByteCandidates& candidates) {
    const __m256i inOrder = _mm256_permute4x64_epi64(sums, 0xD8);
    const __m256i above = _mm256_cmpgt_epi32(inOrder, limit);
    const unsigned worth = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(above))) & 0xffu;
    if (!worth) return;
    alignas(32) std::int32_t values[kHalfLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), inOrder);
    offerWholeSums<onlyNearest>(state, values, worth, firstPlace, candidates);
}

static_assert(kQueriesPerPass == 4, "passDotProducts takes four queries");

// The dot products of four queries with eight candidates: sums[2j] and sums[2j + 1] hold query j's
// pairs of partial sums for candidates 0 to 3 and 4 to 7. Kept out of line: inlined into the pass
// loop, the compiler copies every sum between registers, or through memory, on each step.
FEATURES_TARGET_AVX2 __attribute__((noinline)) void passDotProducts(const std::uint8_t* values,
                                                                    const std::int64_t* const* query, std::size_t quads,
                                                                    __m256i* sums) {
    __m256i s00 = _mm256_setzero_si256(), s01 = s00, s10 = s00, s11 = s00;
    __m256i s20 = s00, s21 = s00, s30 = s00, s31 = s00;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < quads; ++k) {
        const std::uint8_t* quad = values + k * sizeof(ByteQuad);
        const __m256i v0 = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(quad)));
        const __m256i v1 = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(quad + 16)));
        const __m256i x0 = _mm256_set1_epi64x(query[0][k]);
        const __m256i x1 = _mm256_set1_epi64x(query[1][k]);
        const __m256i x2 = _mm256_set1_epi64x(query[2][k]);
        const __m256i x3 = _mm256_set1_epi64x(query[3][k]);
        s00 = _mm256_add_epi32(s00, _mm256_madd_epi16(v0, x0));
        s01 = _mm256_add_epi32(s01, _mm256_madd_epi16(v1, x0));
        s10 = _mm256_add_epi32(s10, _mm256_madd_epi16(v0, x1));
        s11 = _mm256_add_epi32(s11, _mm256_madd_epi16(v1, x1));
        s20 = _mm256_add_epi32(s20, _mm256_madd_epi16(v0, x2));
        s21 = _mm256_add_epi32(s21, _mm256_madd_epi16(v1, x2));
        s30 = _mm256_add_epi32(s30, _mm256_madd_epi16(v0, x3));
        s31 = _mm256_add_epi32(s31, _mm256_madd_epi16(v1, x3));
    }
    sums[0] = s00;
    sums[1] = s01;
    sums[2] = s10;
    sums[3] = s11;
    sums[4] = s20;
    sums[5] = s21;
    sums[6] = s30;
    sums[7] = s31;
}

template <bool onlyNearest>
FEATURES_TARGET_AVX2 void offerPasses(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                                      const ByteQueries& queries, std::size_t begin, std::size_t end,
                                      NearestSoFar* states) {
    if (begin >= end) return;
    const std::size_t quads = candidates.quads;
    for (std::size_t first = begin; first < end; first += kQueriesPerPass) {
        ByteQueryPass<std::int64_t> pass(queries.widened, queries, begin, end, states, first);
        const std::int64_t* const* query = pass.query;
        NearestSoFar* const* state = pass.state;
        __m256i norm[kQueriesPerPass], limit[kQueriesPerPass];
        for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
            norm[j] = _mm256_set1_epi32(pass.norm[j]);
            limit[j] = _mm256_set1_epi32(wholeSumLimit(state[j]->worthBelow));
        }
        for (std::size_t b = firstBlock; b < endBlock; ++b) {
            for (std::size_t half = 0; half < 2; ++half) {
                // Quad k of this half: four bytes of each of its eight candidates, 32 bytes on.
                const std::uint8_t* values = candidates.values[b * quads].value + half * 4 * kHalfLanes;
                __m256i dots[2 * kQueriesPerPass];
                passDotProducts(values, query, quads, dots);
                const std::size_t place = b * kByteLanes + half * kHalfLanes;
                const __m256i offsets = _mm256_permute4x64_epi64(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(candidates.offsets.data() + place)), 0xD8);
                __m256i sums[kQueriesPerPass];
                __m256i allAbove = _mm256_set1_epi32(-1);
#pragma GCC unroll 4
                for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
                    sums[j] = squaredSums(dots[2 * j], dots[2 * j + 1], _mm256_add_epi32(offsets, norm[j]));
                    allAbove = _mm256_and_si256(allAbove, _mm256_cmpgt_epi32(sums[j], limit[j]));
                }
                // Mostly every sum is above its query's limit, and one test settles all four.
                if (_mm256_testc_si256(allAbove, _mm256_set1_epi32(-1))) continue;
                for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
                    settle<onlyNearest>(*state[j], sums[j], limit[j], place, candidates);
                    limit[j] = _mm256_set1_epi32(wholeSumLimit(state[j]->worthBelow));
                }
            }
        }
    }
}

}  // namespace

// Four values at a time; the values after the last four go to the plain loop.
FEATURES_TARGET_AVX2 bool wholeBytesAvx2(const double* values, std::size_t count, std::uint8_t* bytes,
                                         std::int32_t& sum, std::int32_t& squares) {
    const __m128i zero = _mm_setzero_si128(), largest = _mm_set1_epi32(255);
    __m128i sums = zero, squareSums = zero, outsideBytes = zero;
    int notWhole = 0;
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d v = _mm256_loadu_pd(values + k);
        // Values outside int's range and NaN become INT_MIN, which is no byte; -0 becomes 0, as
        // the plain loop takes it.
        const __m128i whole = _mm256_cvttpd_epi32(v);
        notWhole |= _mm256_movemask_pd(_mm256_cmp_pd(_mm256_cvtepi32_pd(whole), v, _CMP_NEQ_UQ));
        outsideBytes =
            _mm_or_si128(outsideBytes, _mm_or_si128(_mm_cmpgt_epi32(whole, largest), _mm_cmplt_epi32(whole, zero)));
        const __m128i words = _mm_packus_epi32(whole, whole);
        const int four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(bytes + k, &four, 4);
        sums = _mm_add_epi32(sums, whole);
        squareSums = _mm_add_epi32(squareSums, _mm_mullo_epi32(whole, whole));
    }
    if (notWhole || !_mm_testz_si128(outsideBytes, outsideBytes)) return false;
    std::int32_t restSum = 0, restSquares = 0;
    if (!wholeBytesPlain(values + k, count - k, bytes + k, restSum, restSquares)) return false;
    alignas(16) std::int32_t lanes[4], squareLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(squareLanes), squareSums);
    sum = restSum;
    squares = restSquares;
    for (int j = 0; j < 4; ++j) {
        sum += lanes[j];
        squares += squareLanes[j];
    }
    return true;
}

template <bool onlyNearest>
void offerByteBlocksAvx2(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                         const ByteQueries& queries, std::size_t begin, std::size_t end, NearestSoFar* states) {
    offerPasses<onlyNearest>(candidates, firstBlock, endBlock, queries, begin, end, states);
}

#else

// Without vector code this path runs the plain loop.
bool wholeBytesAvx2(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                    std::int32_t& squares) {
    return wholeBytesPlain(values, count, bytes, sum, squares);
}

// Without vector code byteMatchingAvailable() is false and nothing calls this.
template <bool onlyNearest>
void offerByteBlocksAvx2(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&, std::size_t, std::size_t,
                         NearestSoFar*) {}

#endif

template void offerByteBlocksAvx2<true>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                        std::size_t, std::size_t, NearestSoFar*);
template void offerByteBlocksAvx2<false>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                         std::size_t, std::size_t, NearestSoFar*);

}  // namespace features
