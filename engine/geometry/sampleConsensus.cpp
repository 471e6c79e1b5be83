// The stopping rule and the seed of the shared sampling loop.
#include "engine/geometry/sampleConsensus.h"

namespace features {

std::uint64_t textSeed(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

int samplesNeeded(int inliers, std::size_t population, int size, double missChance, int budget) {
    const double w = static_cast<double>(inliers) / static_cast<double>(population);
    double all = w;
    for (int k = 1; k < size; ++k) all *= w;
    const double miss = 1.0 - all;
    // Counted one sample at a time rather than through logarithms, so no libm rounding enters.
    double chance = 1.0;
    int needed = 0;
    while (chance > missChance && needed < budget) {
        chance *= miss;
        ++needed;
    }
    return needed;
}

}  // namespace features
