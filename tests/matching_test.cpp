// Matching: the defined arithmetic, ties, the 1e100 sentinel and the ratio rules, and the packed
// loops against a plain reading of the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/matching.h"

namespace {

Feature withDescriptor(int id, std::vector<double> descriptor) {
    Feature feature;
    feature.id = id;
    feature.descriptor = std::move(descriptor);
    return feature;
}

// Ids count up from firstId in list order: three descriptors with firstId 40 get 40, 41 and 42.
// The descriptors are moved out of the by-value argument.
FeatureList listOf(std::vector<std::vector<double>> descriptors, int firstId = 1) {
    FeatureList list;
    for (auto& d : descriptors) list.push_back(withDescriptor(firstId++, std::move(d)));
    return list;
}

// The definition, written as plainly as possible.
double plainDistance(const std::vector<double>& a, const std::vector<double>& b) {
    // Unequal lengths give the sentinel, which is never below the starting value 1e100 in
    // plainMatch, so such a candidate is never chosen.
    if (a.size() != b.size()) return 1e100;
    double sum = 0.0;
    // The squares are added strictly in index order. Another order can round differently, and the
    // tests compare results bit for bit.
    for (std::size_t k = 0; k < a.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
}

void plainMatch(const FeatureList& first, const FeatureList& second, int type,
                FeatureMatchList& matches, double& total) {
    matches.clear();
    total = 0.0;
    for (const Feature& f : first) {
        // Both distances start at the sentinel and bestId at 0, which is what a query without any
        // candidate reports.
        double nearest = 1e100, secondNearest = 1e100;
        int bestId = 0;
        for (const Feature& g : second) {
            double d = plainDistance(f.descriptor, g.descriptor);
            // The strict comparison keeps the earliest of equal candidates. With distances 5 and
            // 5, the first sets nearest to 5; the second is not below 5 but is below 1e100, so it
            // becomes secondNearest and the ratio is 1.
            if (d < nearest) {
                // The old nearest must move down before it is overwritten: after 5, a distance of
                // 3 leaves nearest 3 and secondNearest 5.
                secondNearest = nearest;
                nearest = d;
                bestId = g.id;
            } else if (d < secondNearest) {
                secondNearest = d;
            }
        }
        double score = nearest;
        // 0 / 0 would be NaN and would spoil the total, so two exact matches score 1. Without
        // candidates the ratio is 1e100 / 1e100, also 1.
        if (type == 2) score = (nearest == 0 && secondNearest == 0) ? 1.0 : nearest / secondNearest;
        matches.push_back({f.id, bestId, score});
        total += score;
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Outcome {
    FeatureMatchList matches;
    // The odd starting value shows whether matchFeatures writes the total even when there is
    // nothing to add.
    double total = -7.0;
};

Outcome run(const FeatureList& first, const FeatureList& second, int type) {
    Outcome outcome;
    // Everything printed during the call is captured, so the check below also catches additional
    // output, not just a missing banner.
    testing::internal::CaptureStdout();
    bool ok = matchFeatures(first, second, outcome.matches, outcome.total, type);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMatching features.......\n");
    EXPECT_TRUE(ok);
    return outcome;
}

TEST(DescriptorDistance, DefinedCases) {
    EXPECT_EQ(descriptorDistance({}, {}), 0.0);
    EXPECT_EQ(descriptorDistance({0, 0}, {3, 4}), 5.0);
    EXPECT_EQ(descriptorDistance({1, 2}, {1, 2, 3}), 1e100);
    EXPECT_EQ(descriptorDistance({}, {0.0}), 1e100);
    // Summed in index order: 1e16 + 1 + 1 stays 1e16 in double.
    EXPECT_EQ(descriptorDistance({1e8, 1, 1}, {0, 0, 0}), 1e8);
}

TEST(Matching, EmptyListsAndTheSentinel) {
    const FeatureList some = listOf({{1, 2}, {3, 4}});
    for (int type : {1, 2}) {
        Outcome none = run(FeatureList(), some, type);
        EXPECT_TRUE(none.matches.empty());
        EXPECT_EQ(none.total, 0.0);

        Outcome alone = run(some, FeatureList(), type);
        ASSERT_EQ(alone.matches.size(), 2u);
        // With no candidate, type 1 reports the sentinel itself and type 2 the sentinel divided by
        // itself.
        const double expected = type == 1 ? 1e100 : 1.0;
        for (const FeatureMatch& m : alone.matches) {
            EXPECT_EQ(m.id2, 0);
            EXPECT_EQ(m.score, expected);
        }
        // Doubling a double is exact here, so the sum of two equal scores can be compared with ==.
        EXPECT_EQ(alone.total, 2 * expected);
    }
    // No candidate of the same length: never chosen, even with nothing better.
    Outcome lengths = run(listOf({{1, 2, 3}}), some, 1);
    EXPECT_EQ(lengths.matches[0].id2, 0);
    EXPECT_EQ(lengths.matches[0].score, 1e100);
    // One candidate: the ratio is the distance over the sentinel.
    Outcome single = run(listOf({{0, 0}}), listOf({{3, 4}}), 2);
    EXPECT_EQ(single.matches[0].id2, 1);
    EXPECT_EQ(single.matches[0].score, 5.0 / 1e100);
}

TEST(Matching, TiesGoToTheEarliestCandidate) {
    // Ids are copied from the features, not taken from positions.
    const FeatureList first = listOf({{0, 0}, {5, 5}, {9, 9}}, 40);
    // Query 40 is at distance 1 from both 70 and 71. Query 41 is at distance 0 from both 72 and
    // 73. Query 42 is at distance 0 from 74 and at distance 1 from 75.
    const FeatureList second = listOf({{1, 0}, {0, 1}, {5, 5}, {5, 5}, {9, 9}, {9, 10}}, 70);
    Outcome nearest = run(first, second, 1);
    ASSERT_EQ(nearest.matches.size(), 3u);
    EXPECT_EQ(nearest.matches[0].id1, 40);
    EXPECT_EQ(nearest.matches[0].id2, 70);
    EXPECT_EQ(nearest.matches[0].score, 1.0);
    EXPECT_EQ(nearest.matches[1].id2, 72);
    EXPECT_EQ(nearest.matches[1].score, 0.0);
    EXPECT_EQ(nearest.total, 1.0);

    Outcome ratio = run(first, second, 2);
    EXPECT_EQ(ratio.matches[0].id2, 70);
    EXPECT_EQ(ratio.matches[0].score, 1.0);  // an equally near second candidate
    EXPECT_EQ(ratio.matches[1].id2, 72);
    EXPECT_EQ(ratio.matches[1].score, 1.0);  // 0 / 0: as ambiguous as any tie
    EXPECT_EQ(ratio.matches[2].id2, 74);
    EXPECT_EQ(ratio.matches[2].score, 0.0);  // exact, with a distinct second
    EXPECT_EQ(ratio.total, 2.0);
}

TEST(Matching, SelfMatchGivesOwnIdsUnlessDescriptorsRepeat) {
    // The third descriptor repeats the first, so feature 3 matches id 1. The empty descriptor has
    // only itself as a candidate of equal length, at distance 0.
    const FeatureList list = listOf({{1, 2}, {3, 4}, {1, 2}, {}});
    Outcome self = run(list, list, 1);
    const int expectedId2[] = {1, 2, 1, 4};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(self.matches[k].id1, k + 1);
        EXPECT_EQ(self.matches[k].id2, expectedId2[k]);
        EXPECT_EQ(self.matches[k].score, 0.0);
    }
}

TEST(Matching, UnknownMatchTypeFailsAndLeavesTheOutputs) {
    const FeatureList list = listOf({{1, 2}});
    for (int type : {0, 3, -1}) {
        // The outputs hold recognisable values beforehand, so a refused type that cleared or wrote
        // them would show. The banner is still expected.
        FeatureMatchList matches = {{5, 6, 7.0}};
        double total = 42.0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(matchFeatures(list, list, matches, total, type));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nMatching features.......\n");
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].id2, 6);
        EXPECT_EQ(total, 42.0);
    }
}

// Random lists of mixed descriptor lengths, with values from a few levels so that exact ties and
// repeated descriptors are common, and with values far apart so that sums round.
TEST(Matching, PackedLoopsAgreeBitForBitWithThePlainDefinition) {
    std::mt19937 random(12345);
    const std::size_t lengths[] = {0, 1, 3, 25, 128};
    for (int round = 0; round < 40; ++round) {
        // Even rounds draw from all five lengths, odd rounds only from 0, 1 and 3, where short
        // descriptors make repeats frequent.
        std::uniform_int_distribution<int> lengthPick(0, round % 2 == 0 ? 4 : 2);
        std::uniform_int_distribution<int> level(-2, 2);
        std::uniform_real_distribution<double> wide(-1e6, 1e6);
        auto makeList = [&](int count) {
            FeatureList list;
            for (int k = 0; k < count; ++k) {
                std::vector<double> d(lengths[lengthPick(random)]);
                // Each third round multiplies two wide values, giving magnitudes up to 1e12 whose
                // squares and sums round. The other rounds use the integers -2 to 2.
                for (double& v : d) v = round % 3 == 0 ? wide(random) * wide(random) : level(random);
                // Some features (k = 3, 10, 17 and so on) have id 0, the same id that means no
                // match, so an implementation may not use the id to tell whether a candidate was
                // found.
                list.push_back(withDescriptor(k % 7 == 3 ? 0 : k + 1, d));
            }
            return list;
        };
        const FeatureList first = makeList(1 + round * 3);
        // Round 0 has one query and no candidates; the last round has 118 queries and 195
        // candidates.
        const FeatureList second = makeList(round * 5);
        for (int type : {1, 2}) {
            FeatureMatchList expected;
            double expectedTotal = 0;
            plainMatch(first, second, type, expected, expectedTotal);
            Outcome got = run(first, second, type);
            ASSERT_EQ(got.matches.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(got.matches[i].id1, expected[i].id1);
                EXPECT_EQ(got.matches[i].id2, expected[i].id2) << "round " << round << " i " << i;
                EXPECT_TRUE(sameBits(got.matches[i].score, expected[i].score))
                    << got.matches[i].score << " vs " << expected[i].score;
            }
            // Equal bits in the total require the scores to be added in query order, as plainMatch
            // does.
            EXPECT_TRUE(sameBits(got.total, expectedTotal));
        }
        for (const Feature& f : first) {
            for (const Feature& g : second) {
                ASSERT_TRUE(sameBits(descriptorDistance(f.descriptor, g.descriptor),
                                     plainDistance(f.descriptor, g.descriptor)));
            }
        }
    }
}

}  // namespace
