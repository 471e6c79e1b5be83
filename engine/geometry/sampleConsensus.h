// The seeded sampling loop every estimator shares: minimal samples of distinct indices drawn from
// splitmix64, each handed to the estimator, and the budget cut once a sample of inliers alone has
// been drawn with the asked confidence. Fully specified, so a seed gives the same draws everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace features {

// splitmix64: fully specified, so the draws are the same everywhere.
struct SampleGenerator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound) by rejection, so no value is favoured.
    std::size_t below(std::size_t bound) {
        const std::uint64_t b = bound;
        const std::uint64_t least = (0 - b) % b;
        for (;;) {
            const std::uint64_t r = next();
            if (r >= least) return static_cast<std::size_t>(r % b);
        }
    }
};

constexpr int kLargestSample = 8;

struct SampleDraws {
    std::size_t population = 0;  // matches drawn from
    int size = 0;                // indices per sample, 1 … kLargestSample, at most population
    int iterations = 0;          // samples drawn at most
    double missChance = 0.0;     // the chance left of never drawing a sample of inliers alone
    std::uint64_t seed = 0;
};

// FNV-1a of a text: the seed of a pair's draws.
std::uint64_t textSeed(const std::string& text);

// Samples needed to draw one of inliers alone, at the inlier share inliers / population, with at
// most missChance of failing; never more than budget.
int samplesNeeded(int inliers, std::size_t population, int size, double missChance, int budget);

// The matches isInlier accepts, counting stopped as soon as they can no longer be more than
// toBeat: a model that cannot win is not measured on every match.
template <typename Match, typename IsInlier>
int countInliers(const std::vector<Match>& matches, int toBeat, IsInlier&& isInlier) {
    int count = 0;
    const int n = static_cast<int>(matches.size());
    for (int k = 0; k < n; ++k) {
        if (isInlier(matches[static_cast<std::size_t>(k)])) ++count;
        if (count + (n - 1 - k) <= toBeat) return count;
    }
    return count;
}

// Draws draws.iterations samples at most. trySample(indices, best) measures the sample's models and
// returns the most inliers one of them has (or anything not above best when it has none better,
// or when the sample is skipped); a sample with a repeated index is drawn again, and every sample
// handed over uses up an iteration. Each better count shortens the budget by samplesNeeded.
// Returns the most inliers seen (0 when none).
template <typename TrySample>
int drawSamples(const SampleDraws& draws, TrySample&& trySample) {
    SampleGenerator generator{draws.seed};
    int best = 0;
    int needed = draws.iterations;
    std::size_t picked[kLargestSample];
    for (int iteration = 0; iteration < needed; ++iteration) {
        for (int k = 0; k < draws.size; ++k) {
            bool repeated;
            do {
                picked[k] = generator.below(draws.population);
                repeated = false;
                for (int j = 0; j < k; ++j) repeated = repeated || picked[j] == picked[k];
            } while (repeated);
        }
        const int inliers = trySample(static_cast<const std::size_t*>(picked), best);
        if (inliers <= best) continue;
        best = inliers;
        needed = samplesNeeded(inliers, draws.population, draws.size, draws.missChance, draws.iterations);
    }
    return best;
}

}  // namespace features
