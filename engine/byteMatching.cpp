// Packing byte-valued descriptors for the integer loops, and visiting the candidates in tiles.
#include "engine/byteMatching.h"

#include <algorithm>

#include "support/simdPath.h"

namespace {

// Candidates visited by all queries before the next ones: they stay in the second-level cache.
constexpr std::size_t kByteTileBytes = 256 * 1024;

// The range tests come first so that the cast to int is always defined; NaN fails them too.
bool isByte(double value) { return value >= 0.0 && value <= 255.0 && value == static_cast<int>(value); }

}  // namespace

bool byteMatchingAvailable() { return activeSimdPath() == SimdPath::avx512 && byteDotProductsSupported(); }

bool packByteCandidates(const std::vector<const Feature*>& members, std::size_t length, ByteCandidates& packed) {
    if (length > kMaxByteLength) return false;
    const std::size_t count = members.size();
    packed.length = length;
    packed.quads = (length + 3) / 4;
    packed.count = count;
    // The loop reads blocks in pairs, so an odd count gets a zero block: 33 candidates fill 3
    // blocks and 4 are stored.
    std::size_t blocks = packed.blockCount();
    blocks += blocks % 2;
    packed.values.assign(blocks * packed.quads, ByteQuad{});
    packed.offsets.assign(blocks * kByteLanes, 0);
    for (std::size_t place = 0; place < count; ++place) {
        const std::vector<double>& descriptor = members[place]->descriptor;
        ByteQuad* quads = packed.values.data() + place / kByteLanes * packed.quads;
        const std::size_t lane = place % kByteLanes;
        std::int32_t squares = 0, sum = 0;
        for (std::size_t k = 0; k < length; ++k) {
            const double value = descriptor[k];
            if (!isByte(value)) return false;
            const auto byte = static_cast<std::int32_t>(value);
            // Value 6 of candidate 17 goes to block 1, quad 1, byte 1 * 4 + 2 = 6.
            quads[k / 4].value[lane * 4 + k % 4] = static_cast<std::uint8_t>(byte);
            squares += byte * byte;
            sum += byte;
        }
        // The -256 sum c undoes the queries' shift by 128. For q = 130, c = 3: 16900 + (9 - 768) -
        // 2 * 3 * 2 = 16129 = 127^2.
        packed.offsets[place] = squares - 256 * sum;
    }
    return true;
}

void clearByteQueries(ByteQueries& queries, std::size_t length) {
    queries.quads = (length + 3) / 4;
    queries.values.clear();
    queries.norms.clear();
}

// The descriptor must fit the length last given to clearByteQueries, which fixes the room per
// query. All values are checked before anything is appended, so a refused descriptor leaves the
// queries unchanged.
bool addByteQuery(const std::vector<double>& descriptor, ByteQueries& queries) {
    if (descriptor.size() > kMaxByteLength) return false;
    for (double value : descriptor) {
        if (!isByte(value)) return false;
    }
    const std::size_t start = queries.values.size();
    // Missing values of the last quad meet the candidates' zeros, whatever they are.
    queries.values.resize(start + queries.quads, 0);
    auto* shifted = reinterpret_cast<std::uint8_t*>(queries.values.data() + start);
    std::int32_t norm = 0;
    for (std::size_t k = 0; k < descriptor.size(); ++k) {
        const auto byte = static_cast<std::int32_t>(descriptor[k]);
        // The dot product instruction multiplies unsigned by signed bytes, so 0 to 255 is stored
        // as -128 to 127.
        shifted[k] = static_cast<std::uint8_t>(byte - 128);
        norm += byte * byte;
    }
    queries.norms.push_back(norm);
    return true;
}

template <bool onlyNearest>
void offerBytes(const ByteCandidates& candidates, const ByteQueries& queries, std::size_t begin, std::size_t end,
                NearestSoFar* states) {
    // With 128 values a block takes 32 quads of 64 bytes, so a tile has 128 blocks. The max avoids
    // dividing by zero for empty descriptors.
    std::size_t tileBlocks = kByteTileBytes / (sizeof(ByteQuad) * std::max<std::size_t>(candidates.quads, 1));
    // Tiles must be even: the loop rounds an odd end up, and would offer the next tile's first
    // block twice.
    tileBlocks = std::max<std::size_t>(2, tileBlocks - tileBlocks % 2);
    const std::size_t blocks = candidates.blockCount();
    for (std::size_t b = 0; b < blocks; b += tileBlocks) {
        offerByteBlocksAvx512<onlyNearest>(candidates, b, std::min(blocks, b + tileBlocks), queries, begin, end,
                                           states);
    }
}

// The template's body is visible only here, so both forms are instantiated for other files to link
// to.
template void offerBytes<true>(const ByteCandidates&, const ByteQueries&, std::size_t, std::size_t, NearestSoFar*);
template void offerBytes<false>(const ByteCandidates&, const ByteQueries&, std::size_t, std::size_t, NearestSoFar*);
