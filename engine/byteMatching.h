// Matching descriptors whose values are all whole numbers from 0 to 255, as SIFT keys are.
//
// For such values every step of the defined double arithmetic is exact: differences, squares and
// their sums are whole numbers far below 2^53. So the squared sum is the same number whatever way
// it is computed, and integer dot products compute it: sum (q - c)^2 = sum q^2 + sum c^2
// - 2 sum q c. Converted to double it is the plain loop's sum to the last bit, and offering it as
// matchKernels.h does gives the plain definition's results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/feature.h"
#include "engine/matchKernels.h"

// Descriptors longer than this take the double loops: the squared sums must fit in 31 bits.
constexpr std::size_t kMaxByteLength = 32768;
constexpr std::size_t kByteLanes = 16;
// The loops take candidates this many blocks at a time; the packing pads to a whole group.
constexpr std::size_t kBlocksPerPass = 4;

// Values k to k + 3 of sixteen candidates, candidate by candidate.
struct alignas(64) ByteQuad {
    std::uint8_t value[kByteLanes * 4];
};

// The candidates of one descriptor length, in list order, in blocks of sixteen.
struct ByteCandidates {
    std::size_t length = 0;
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
    std::size_t count() const { return norms.size(); }
};

// Whether this processor and the chosen instruction set have the loops for bytes.
bool byteMatchingAvailable();

// Packs the descriptors (all of `length` values), on the threads threadCount() allows, when every
// value is a byte; returns false, with `packed` unusable, when one is not or the length is too
// long.
bool packByteCandidates(const std::vector<const Feature*>& members, std::size_t length, ByteCandidates& packed);

// Makes room for `count` queries of `length` values.
void sizeByteQueries(ByteQueries& queries, std::size_t length, std::size_t count);
// Packs the descriptors of list[positions[q]] (of that length) as queries q in [begin, end),
// and sets whether each one's values are all bytes; threads may pack ranges of their own.
void packByteQueries(const FeatureList& list, const std::vector<std::size_t>& positions, std::size_t begin,
                     std::size_t end, ByteQueries& queries);

// Offers every candidate to queries [begin, end), whose states are states[0, end - begin).
template <bool onlyNearest>
void offerBytes(const ByteCandidates& candidates, const ByteQueries& queries, std::size_t begin, std::size_t end,
                NearestSoFar* states);

// When each of `count` values is a whole number from 0 to 255, writes them to bytes[0, count) and
// returns true with their sum and the sum of their squares; otherwise returns false.
bool wholeBytesAvx512(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                      std::int32_t& squares);

// The loop for blocks [firstBlock, endBlock), kBlocksPerPass at a time.
template <bool onlyNearest>
void offerByteBlocksAvx512(const ByteCandidates& candidates, std::size_t firstBlock, std::size_t endBlock,
                           const ByteQueries& queries, std::size_t begin, std::size_t end, NearestSoFar* states);
