// AVX2: four queries against eight candidates per pass. The candidates' bytes widen to 16 bits
// and each multiply-add instruction sums two products per 32-bit lane, for four candidates at a
// time; two lanes per candidate are added at the end.

#include "engine/byteMatching.h"
#include "support/simdTargets.h"

#if FEATURES_X86_SIMD
#include <cstring>
#include <immintrin.h>

namespace {

constexpr std::size_t kHalfLanes = kByteLanes / 2;

// Offers the lanes of eight candidates from firstPlace on whose squared sums may still matter.
// Lanes of `low` hold two partial sums of c (q - 128) for each of the first four candidates, those
// of `high` for the next four.
template <bool onlyNearest>
FEATURES_TARGET_AVX2 inline void settle(NearestSoFar& state, __m256i low, __m256i high, std::int32_t norm,
                                        std::size_t firstPlace, const ByteCandidates& candidates) {
    // Pairwise sums come out as candidates 0 1 4 5 | 2 3 6 7; the permutation puts them in order.
    const __m256i dots = _mm256_permute4x64_epi64(_mm256_hadd_epi32(low, high), 0xD8);
    const __m256i offsets =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(candidates.offsets.data() + firstPlace));
    const __m256i sums =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(norm), offsets), _mm256_add_epi32(dots, dots));
    const __m256i above = _mm256_cmpgt_epi32(sums, _mm256_set1_epi32(wholeSumLimit(state.worthBelow)));
    const unsigned worth = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(above))) & 0xffu;
    if (!worth) return;
    alignas(32) std::int32_t values[kHalfLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), sums);
    offerWholeSums<onlyNearest>(state, values, worth, firstPlace, candidates);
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
        const std::int32_t* norm = pass.norm;
        NearestSoFar* const* state = pass.state;
        for (std::size_t b = firstBlock; b < endBlock; ++b) {
            for (std::size_t half = 0; half < 2; ++half) {
                // Quad k of this half: four bytes of each of its eight candidates, 32 bytes on.
                const std::uint8_t* values = candidates.values[b * quads].value + half * 4 * kHalfLanes;
                __m256i s00 = _mm256_setzero_si256(), s01 = s00, s10 = s00, s11 = s00;
                __m256i s20 = s00, s21 = s00, s30 = s00, s31 = s00;
                for (std::size_t k = 0; k < quads; ++k) {
                    const std::uint8_t* quad = values + k * sizeof(ByteQuad);
                    const __m256i v0 = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(quad)));
                    const __m256i v1 =
                        _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(quad + 16)));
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
                const std::size_t place = b * kByteLanes + half * kHalfLanes;
                settle<onlyNearest>(*state[0], s00, s01, norm[0], place, candidates);
                settle<onlyNearest>(*state[1], s10, s11, norm[1], place, candidates);
                settle<onlyNearest>(*state[2], s20, s21, norm[2], place, candidates);
                settle<onlyNearest>(*state[3], s30, s31, norm[3], place, candidates);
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

// Without vector code byteMatchingAvailable() is false and nothing calls this.
bool wholeBytesAvx2(const double*, std::size_t, std::uint8_t*, std::int32_t&, std::int32_t&) { return false; }

// Without vector code byteMatchingAvailable() is false and nothing calls this.
template <bool onlyNearest>
void offerByteBlocksAvx2(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&, std::size_t, std::size_t,
                         NearestSoFar*) {}

#endif

template void offerByteBlocksAvx2<true>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                        std::size_t, std::size_t, NearestSoFar*);
template void offerByteBlocksAvx2<false>(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&,
                                         std::size_t, std::size_t, NearestSoFar*);
