// The generator of makeSequence's random choices: SplitMix64 with uniform and normal numbers made
// by hand, so every platform and C library draws the same sequence.
#pragma once

#include <cstdint>

namespace features {

class SequenceRandom {
public:
    // `stream` separates independent draws made from one seed (the views' geometry is stream 0).
    explicit SequenceRandom(uint32_t seed, uint32_t stream = 0)
        : state_(static_cast<uint64_t>(seed) | static_cast<uint64_t>(stream) << 32) {}
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    // Mean 0, standard deviation 1: the sum of twelve uniform numbers less 6, close enough to a
    // normal distribution for image noise and free of the C library's functions.
    double normal() {
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) sum += unit();
        return sum - 6.0;
    }

private:
    double unit() {  // [0, 1) with 53 random bits
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    }
    uint64_t state_;
};

}  // namespace features
