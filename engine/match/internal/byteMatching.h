// Matching descriptors whose values are all whole numbers from 0 to 255: packing them for the
// loops of byteMatchKernels.h, and visiting the candidates in tiles.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/features/feature.h"
#include "engine/match/internal/byteMatchKernels.h"

namespace features {

// Whether the chosen instruction set has loops for bytes (AVX2 and AVX-512; the plain path keeps
// the double loops).
bool byteMatchingAvailable();

// Packs the descriptors (all of `length` values), on the threads threadCount() allows, when every
// value is a byte; returns false, with `packed` unusable, when one is not or the length is too
// long.
bool packByteCandidates(const std::vector<const Feature*>& members, std::size_t length, ByteCandidates& packed);

// Makes room for `count` queries of `length` values, in the forms the chosen loops read.
void sizeByteQueries(ByteQueries& queries, std::size_t length, std::size_t count);
// Packs the descriptors of list[positions[q]] (of that length) as queries q in [begin, end),
// and sets whether each one's values are all bytes; threads may pack ranges of their own.
void packByteQueries(const FeatureList& list, const std::vector<std::size_t>& positions, std::size_t begin,
                     std::size_t end, ByteQueries& queries);

// Offers every candidate to queries [begin, end), whose states are states[0, end - begin).
template <bool onlyNearest>
void offerBytes(const ByteCandidates& candidates, const ByteQueries& queries, std::size_t begin, std::size_t end,
                NearestSoFar* states);

}  // namespace features
