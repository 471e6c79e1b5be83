// Packing byte-valued descriptors for the integer loops, and visiting the candidates in tiles.
#include "engine/match/internal/byteMatching.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/simdPath.h"
#include "support/threads.h"

namespace features {

namespace {

// Asks for a descriptor's values ahead of their use: each is an allocation of its own, and the
// packing, which does little with each value, would otherwise wait for memory.
void prefetchValues(const std::vector<double>& values) {
    const char* at = reinterpret_cast<const char*>(values.data());
    const char* end = reinterpret_cast<const char*>(values.data() + values.size());
    for (; at < end; at += 64) __builtin_prefetch(at);
}

template <bool onlyNearest>
using OfferByteBlocks = void (*)(const ByteCandidates&, std::size_t, std::size_t, const ByteQueries&, std::size_t,
                                 std::size_t, NearestSoFar*);

// The loops for bytes: the AVX-512 path's need the byte dot products and take the AVX2 ones on a
// processor without them. The plain path packs no bytes (byteMatchingAvailable), so its entry is
// never called.
template <bool onlyNearest>
const SimdKernels<OfferByteBlocks<onlyNearest>>& byteBlockKernels() {
    static const SimdKernels<OfferByteBlocks<onlyNearest>> kernels{
        offerByteBlocksAvx2<onlyNearest>, offerByteBlocksAvx2<onlyNearest>,
        byteDotProductsSupported() ? offerByteBlocksAvx512<onlyNearest> : offerByteBlocksAvx2<onlyNearest>};
    return kernels;
}

// Whether the loops for bytes are the AVX-512 VNNI ones, which take the queries unwidened.
bool dotProductsInUse() { return byteBlockKernels<true>().active() == &offerByteBlocksAvx512<true>; }

bool wholeBytes(const double* values, std::size_t count, std::uint8_t* bytes, std::int32_t& sum,
                std::int32_t& squares) {
    static const SimdKernels kernels{wholeBytesPlain, wholeBytesAvx2, wholeBytesAvx512};
    return kernels.active()(values, count, bytes, sum, squares);
}

void packByteQuery(const std::vector<double>& descriptor, ByteQueries& queries, std::size_t q) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(queries.values.data() + q * queries.quads);
    std::int32_t sum = 0, squares = 0;
    queries.isBytes[q] =
        descriptor.size() <= kMaxByteLength && wholeBytes(descriptor.data(), descriptor.size(), bytes, sum, squares);
    // Each value minus 128 as a signed byte: its top bit flipped. Missing values of the last quad
    // meet the candidates' zeros, whatever they are.
    for (std::size_t k = 0; k < descriptor.size(); ++k) bytes[k] ^= 0x80;
    queries.norms[q] = squares;
    if (queries.widened.empty()) return;
    for (std::size_t k = 0; k < queries.quads; ++k) {
        std::uint64_t word = 0;
        for (unsigned j = 0; j < 4; ++j) {
            const auto value = static_cast<std::int16_t>(static_cast<std::int8_t>(bytes[4 * k + j]));
            word |= std::uint64_t(static_cast<std::uint16_t>(value)) << (16 * j);
        }
        queries.widened[q * queries.quads + k] = static_cast<std::int64_t>(word);
    }
}

}  // namespace

bool byteMatchingAvailable() { return activeSimdPath() != SimdPath::plain; }

bool packByteCandidates(const std::vector<const Feature*>& members, std::size_t length, ByteCandidates& packed) {
    if (length > kMaxByteLength) return false;
    const std::size_t count = members.size();
    // Descriptors of other values mostly show it in their first value: the first candidate is
    // looked at before any thread starts or memory is sized.
    std::uint8_t first[kMaxByteLength];
    std::int32_t firstSum = 0, firstSquares = 0;
    if (count > 0 && !wholeBytes(members[0]->descriptor.data(), length, first, firstSum, firstSquares)) return false;
    packed.quads = quadsOf(length);
    packed.count = count;
    const std::size_t blocks = (packed.blockCount() + kBlocksPerPass - 1) / kBlocksPerPass * kBlocksPerPass;
    // Every lane of a candidate is written below; only the padding after the last one is cleared.
    packed.values.resize(blocks * packed.quads);
    packed.offsets.resize(blocks * kByteLanes);
    std::fill(packed.values.begin() + static_cast<std::ptrdiff_t>(count / kByteLanes * packed.quads),
              packed.values.end(), ByteQuad{});
    std::fill(packed.offsets.begin() + static_cast<std::ptrdiff_t>(count), packed.offsets.end(), 0);
    // Each chunk of candidates fills whole blocks, so threads share no cache line.
    std::atomic<bool> allBytes{true};
    parallelForChunks(
        count, kByteLanes * 64, threadCount(),
        [&](std::size_t begin, std::size_t end) {
            std::uint8_t bytes[kMaxByteLength] = {};
            for (std::size_t place = begin; place < end; ++place) {
                if (place + 2 < end) prefetchValues(members[place + 2]->descriptor);
                std::int32_t sum = 0, squares = 0;
                if (!wholeBytes(members[place]->descriptor.data(), length, bytes, sum, squares)) {
                    allBytes = false;
                    return;
                }
                ByteQuad* quads = packed.values.data() + place / kByteLanes * packed.quads;
                const std::size_t lane = place % kByteLanes;
                for (std::size_t k = 0; k < packed.quads; ++k) std::memcpy(quads[k].value + lane * 4, &bytes[k * 4], 4);
                packed.offsets[place] = squares - 256 * sum;
            }
        },
        false);
    return allBytes;
}

void sizeByteQueries(ByteQueries& queries, std::size_t length, std::size_t count) {
    queries.quads = quadsOf(length);
    queries.values.resize(count * queries.quads);
    queries.norms.resize(count);
    queries.isBytes.resize(count);
    queries.widened.resize(dotProductsInUse() ? 0 : count * queries.quads);
}

void packByteQueries(const FeatureList& list, const std::vector<std::size_t>& positions, std::size_t begin,
                     std::size_t end, ByteQueries& queries) {
    for (std::size_t q = begin; q < end; ++q) {
        if (q + 2 < end) prefetchValues(list[positions[q + 2]].descriptor);
        packByteQuery(list[positions[q]].descriptor, queries, q);
    }
}

template <bool onlyNearest>
void offerBytes(const ByteCandidates& candidates, const ByteQueries& queries, std::size_t begin, std::size_t end,
                NearestSoFar* states) {
    std::size_t tileBlocks = kTileBytes / (sizeof(ByteQuad) * std::max<std::size_t>(candidates.quads, 1));
    tileBlocks = std::max(kBlocksPerPass, tileBlocks - tileBlocks % kBlocksPerPass);
    const std::size_t blocks = candidates.blockCount();
    const OfferByteBlocks<onlyNearest> offer = byteBlockKernels<onlyNearest>().active();
    for (std::size_t b = 0; b < blocks; b += tileBlocks)
        offer(candidates, b, std::min(blocks, b + tileBlocks), queries, begin, end, states);
}

template void offerBytes<true>(const ByteCandidates&, const ByteQueries&, std::size_t, std::size_t, NearestSoFar*);
template void offerBytes<false>(const ByteCandidates&, const ByteQueries&, std::size_t, std::size_t, NearestSoFar*);

}  // namespace features
