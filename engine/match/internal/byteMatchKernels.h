// The loops that match descriptors whose values are all whole numbers from 0 to 255, as SIFT keys
// are.
//
// For such values every step of the defined double arithmetic is exact: differences, squares and
// their sums are whole numbers far below 2^53. So the squared sum is the same number whatever way
// it is computed, and integer dot products compute it: sum (q - c)^2 = sum q^2 + sum c^2
// - 2 sum q c. Converted to double it is the plain loop's sum to the last bit, and offering it as
// matchKernels.h does gives the plain definition's results. The AVX-512 path uses the byte dot
// products of AVX-512 VNNI where the processor has them; otherwise it and the AVX2 path use
// AVX2's 16-bit multiply-adds. The plain path keeps the double loops.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/match/internal/matchKernels.h"

namespace features {

// Descriptors longer than this take the double loops: the squared sums must fit in 31 bits.
constexpr std::size_t kMaxByteLength = 32768;
constexpr std::size_t kByteLanes = 16;
// The loops take candidates this many blocks at a time; the packing pads to a whole group.
constexpr std::size_t kBlocksPerPass = 4;

// Groups of four values a descriptor of `length` values takes, the last one padded.
constexpr std::size_t quadsOf(std::size_t length) { return (length + 3) / 4; }

// Values k to k + 3 of sixteen candidates, candidate by candidate.
struct alignas(64) ByteQuad {
    std::uint8_t value[kByteLanes * 4];
};

// The candidates of one descriptor length, in list order, in blocks of sixteen.
struct ByteCandidates {
    std::size_t quads = 0;              // values per descriptor / 4, rounded up; missing values are 0
    std::size_t count = 0;              // candidates; the last block is padded with zeros
    std::vector<ByteQuad> values;       // block b, quad k: values[b * quads + k]; blocks come in whole passes
    std::vector<std::int32_t> offsets;  // per place: sum c^2 - 256 sum c
    std::size_t blockCount() const { return (count + kByteLanes - 1) / kByteLanes; }
};

// Query descriptors, each as `quads` words of four values minus 128 (signed bytes).
struct ByteQueries {
    std::size_t quads = 0;
    std::vector<std::int32_t> values;  // query q, quad k: values[q * quads + k]
    std::vector<std::int32_t> norms;   // per query: sum q^2
    std::vector<char> isBytes;         // per query: whether its values are bytes (else unusable)
    // For the AVX2 loops only: query q, quad k as four 16-bit numbers at widened[q * quads + k].
    std::vector<std::int64_t> widened;
    std::size_t count() const { return norms.size(); }
};

// The queries that one pass of a byte loop takes together (kQueriesPerPass, as QueryPass), each
// as the words that loop reads: `words` is queries.values or queries.widened. A short last pass
// repeats its last query into spare states that are thrown away.
template <class Word>
struct ByteQueryPass {
    const Word* query[kQueriesPerPass];
    std::int32_t norm[kQueriesPerPass];
    NearestSoFar* state[kQueriesPerPass];
    NearestSoFar spare[kQueriesPerPass];

    // Queries first, first + 1, ... of [begin, end), whose states are states[0, end - begin).
    ByteQueryPass(const std::vector<Word>& words, const ByteQueries& queries, std::size_t begin, std::size_t end,
                  NearestSoFar* states, std::size_t first) {
        for (std::size_t j = 0; j < kQueriesPerPass; ++j) {
            const bool real = first + j < end;
            const std::size_t q = real ? first + j : end - 1;
            query[j] = words.data() + q * queries.quads;
            norm[j] = queries.norms[q];
            state[j] = real ? &states[q - begin] : &spare[j];
            spare[j].worthBelow = -1.0;  // offered nothing
        }
    }
};

// Whole squared sums at most `bound` (a query's worthBelow) are those at most this.
inline std::int32_t wholeSumLimit(double bound) {
    return bound >= 0x1p31 ? INT_MAX : bound < 0.0 ? -1 : static_cast<std::int32_t>(bound);
}

// Offers the squared sums of the lanes named in `worth` (bit per lane), lane j being the
// candidate at place firstPlace + j, in lane order, skipping the padding after the last
// candidate and sums that earlier lanes have made worthless.
template <bool onlyNearest>
inline void offerWholeSums(NearestSoFar& state, const std::int32_t* sums, unsigned worth, std::size_t firstPlace,
                           const ByteCandidates& candidates) {
    for (; worth; worth &= worth - 1) {
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(worth));
        const std::size_t place = firstPlace + lane;
        if (place >= candidates.count) break;
        const double sum = sums[lane];
        if (sum <= state.worthBelow) offer<onlyNearest>(state, sum, place);
    }
}

// When each of `count` values is a whole number from 0 to 255, writes them to bytes[0, count) and
// returns true with their sum and the sum of their squares; otherwise returns false.
bool wholeBytesPlain(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                     std::int32_t& squares);
bool wholeBytesAvx2(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                    std::int32_t& squares);
bool wholeBytesAvx512(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                      std::int32_t& squares);

// The loops for blocks [firstBlock, endBlock) against queries [begin, end), whose states are
// states[0, end - begin): with the byte dot products of AVX-512 VNNI, kBlocksPerPass blocks at a
// time, or with AVX2's 16-bit products, a block at a time.
template <bool onlyNearest>
void offerByteBlocksAvx512(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                           const ByteQueries& queries, std::size_t begin, std::size_t end, NearestSoFar* states);
template <bool onlyNearest>
void offerByteBlocksAvx2(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                         const ByteQueries& queries, std::size_t begin, std::size_t end, NearestSoFar* states);

}  // namespace features
