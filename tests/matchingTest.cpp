// Matching: the defined arithmetic, ties, the 1e100 sentinel and the ratio rules, and the fast
// loops of every instruction set against a plain reading of the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/match/matching.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

// Test names and messages show the instruction set by name.
void PrintTo(SimdPath path, std::ostream* out) { *out << simdPathName(path); }

namespace {

Feature withDescriptor(int id, std::vector<double> descriptor) {
    Feature feature;
    feature.id = id;
    feature.descriptor = std::move(descriptor);
    return feature;
}

FeatureList listOf(std::vector<std::vector<double>> descriptors, int firstId = 1) {
    FeatureList list;
    for (auto& d : descriptors) list.push_back(withDescriptor(firstId++, std::move(d)));
    return list;
}

// The definition, written as plainly as possible.
double plainDistance(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return 1e100;
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
}

void plainMatch(const FeatureList& first, const FeatureList& second, int type, FeatureMatchList& matches,
                double& total) {
    matches.clear();
    total = 0.0;
    for (const Feature& f : first) {
        double nearest = 1e100, secondNearest = 1e100;
        int bestId = 0;
        for (const Feature& g : second) {
            double d = plainDistance(f.descriptor, g.descriptor);
            if (d < nearest) {
                secondNearest = nearest;
                nearest = d;
                bestId = g.id;
            } else if (d < secondNearest) {
                secondNearest = d;
            }
        }
        double score = nearest;
        if (type == 2) score = (nearest == 0 && secondNearest == 0) ? 1.0 : nearest / secondNearest;
        matches.push_back({f.id, bestId, score});
        total += score;
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Outcome {
    FeatureMatchList matches;
    double total = -7.0;
};

Outcome run(const FeatureList& first, const FeatureList& second, int type) {
    Outcome outcome;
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
        const double expected = type == 1 ? 1e100 : 1.0;
        for (const FeatureMatch& m : alone.matches) {
            EXPECT_EQ(m.id2, 0);
            EXPECT_EQ(m.score, expected);
        }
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

// Candidates are met in the order of their norms, outward from the query's; a tie still goes to
// the earlier in the list, whichever is met first.
TEST(Matching, TiesGoToTheEarliestCandidateWhateverTheirNorms) {
    const FeatureList first = listOf({{1, 0}});
    for (bool largerNormFirst : {true, false}) {
        std::vector<std::vector<double>> candidates = {{2, 0}, {0, 0}, {1, 3}};  // at 1, 1 and 3; norms 2, 0, 3.2
        if (!largerNormFirst) std::swap(candidates[0], candidates[1]);
        for (int type : {1, 2}) {
            Outcome outcome = run(first, listOf(candidates), type);
            EXPECT_EQ(outcome.matches[0].id2, 1) << largerNormFirst << " " << type;
            EXPECT_EQ(outcome.matches[0].score, 1.0);
        }
    }
}

TEST(Matching, SelfMatchGivesOwnIdsUnlessDescriptorsRepeat) {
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

// Runs each test once per instruction set this processor supports, and restores the widest.
class EveryPath : public ::testing::TestWithParam<SimdPath> {
protected:
    void SetUp() override {
        if (!onPath_.chosen()) GTEST_SKIP() << simdPathName(GetParam()) << " not supported here";
    }

private:
    ScopedSimdPath onPath_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Matching, EveryPath, ::testing::Values(SimdPath::plain, SimdPath::avx2, SimdPath::avx512),
                         [](const ::testing::TestParamInfo<SimdPath>& info) { return simdPathName(info.param); });

void expectPlainResults(const FeatureList& first, const FeatureList& second, const std::string& what) {
    for (int type : {1, 2}) {
        FeatureMatchList expected;
        double expectedTotal = 0;
        plainMatch(first, second, type, expected, expectedTotal);
        Outcome got = run(first, second, type);
        ASSERT_EQ(got.matches.size(), expected.size());
        int wrong = 0;
        for (std::size_t i = 0; i < expected.size() && wrong < 5; ++i) {
            const bool same = got.matches[i].id1 == expected[i].id1 && got.matches[i].id2 == expected[i].id2 &&
                              sameBits(got.matches[i].score, expected[i].score);
            if (!same) {
                ++wrong;
                ADD_FAILURE() << what << ", type " << type << ", match " << i << ": " << got.matches[i].id2 << " "
                              << got.matches[i].score << " instead of " << expected[i].id2 << " " << expected[i].score;
            }
        }
        EXPECT_TRUE(sameBits(got.total, expectedTotal)) << what << ", type " << type;
    }
}

// Random lists of mixed descriptor lengths, with values from a few levels so that exact ties and
// repeated descriptors are common, with values far apart so that sums round, and with NaN and
// infinite values, whose distances never win.
TEST_P(EveryPath, RandomListsGiveThePlainResults) {
    std::mt19937 random(12345);
    const std::size_t lengths[] = {0, 1, 3, 25, 128};
    for (int round = 0; round < 40; ++round) {
        std::uniform_int_distribution<int> lengthPick(0, round % 2 == 0 ? 4 : 2);
        std::uniform_int_distribution<int> level(-2, 2);
        std::uniform_real_distribution<double> wide(-1e6, 1e6);
        std::uniform_int_distribution<int> rare(0, 200);
        auto makeList = [&](int count) {
            FeatureList list;
            for (int k = 0; k < count; ++k) {
                std::vector<double> d(lengths[lengthPick(random)]);
                for (double& v : d) {
                    v = round % 3 == 0 ? wide(random) * wide(random) : level(random);
                    if (round % 4 == 1 && rare(random) == 0) v = rare(random) % 2 ? NAN : -INFINITY;
                    if (round % 8 == 5 && rare(random) == 0) v = 1e160;  // the square overflows
                }
                list.push_back(withDescriptor(k % 7 == 3 ? 0 : k + 1, d));
            }
            return list;
        };
        const FeatureList first = makeList(1 + round * 3);
        const FeatureList second = makeList(round * 5);
        expectPlainResults(first, second, "round " + std::to_string(round));
        for (const Feature& f : first) {
            for (const Feature& g : second) {
                ASSERT_TRUE(sameBits(descriptorDistance(f.descriptor, g.descriptor),
                                     plainDistance(f.descriptor, g.descriptor)));
            }
        }
    }
}

// Enough candidates that they are visited in several tiles, with a ragged last block.
TEST_P(EveryPath, LongListsGiveThePlainResults) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> level(0, 3);
    for (std::size_t length : {25u, 128u}) {
        auto makeList = [&](int count) {
            FeatureList list;
            for (int k = 0; k < count; ++k) {
                std::vector<double> d(length);
                for (double& v : d) v = level(random);
                list.push_back(withDescriptor(k + 1, d));
            }
            return list;
        };
        expectPlainResults(makeList(37), makeList(length == 25 ? 2941 : 1203), "length " + std::to_string(length));
    }
}

// Norms from subnormal to near the top of the range, many blocks apart, with repeated descriptors
// (ties) and candidates just past a query's reach: what the norms let a query skip never changes
// its result.
TEST_P(EveryPath, CandidatesSkippedByTheirNormsChangeNothing) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int exponent : {-1060, -520, -30, 0, 20, 480}) {
        std::uniform_int_distribution<int> spread(exponent - 12, exponent + 12);
        auto makeList = [&](int count, std::size_t length) {
            FeatureList list;
            for (int k = 0; k < count; ++k) {
                std::vector<double> d(length);
                const double scale = std::ldexp(1.0, spread(random));
                for (double& v : d) v = unit(random) * scale;
                if (k % 9 == 4) d = list[k - 3].descriptor;
                if (k % 13 == 6) {  // as far as the previous one, on the other side of it
                    d = list[k - 1].descriptor;
                    d[0] = std::nextafter(d[0], 0.0);
                }
                list.push_back(withDescriptor(k + 1, d));
            }
            return list;
        };
        for (std::size_t length : {2u, 25u}) {
            const FeatureList second = makeList(700, length);
            FeatureList first = makeList(60, length);
            for (int k = 0; k < 10; ++k) first.push_back(second[k * 61]);
            expectPlainResults(first, second, "2^" + std::to_string(exponent) + ", length " + std::to_string(length));
        }
    }
}

// Two squared sums can share one square root: 1 and 1 + 2^-52 both give 1. The first met stays
// nearest and the second counts as an equally near second candidate, in either order; comparing
// squared sums alone would get both wrong.
TEST_P(EveryPath, SumsSharingASquareRootTieAsTheirDistancesDo) {
    const double tiny = std::ldexp(1.0, -26);
    ASSERT_EQ(std::sqrt(1.0 + std::ldexp(1.0, -52)), 1.0);
    const FeatureList query = listOf({{0.0, 0.0}});
    for (bool largerFirst : {false, true}) {
        std::vector<std::vector<double>> candidates = {{3, 3}, {1.0, 0.0}, {1.0, tiny}, {4, 0}};
        if (largerFirst) std::swap(candidates[1], candidates[2]);
        const FeatureList second = listOf(candidates);
        Outcome nearest = run(query, second, 1);
        EXPECT_EQ(nearest.matches[0].id2, 2);
        EXPECT_EQ(nearest.matches[0].score, 1.0);
        Outcome ratio = run(query, second, 2);
        EXPECT_EQ(ratio.matches[0].id2, 2);
        EXPECT_EQ(ratio.matches[0].score, 1.0);
        expectPlainResults(query, second, largerFirst ? "larger sum first" : "smaller sum first");
    }
}

// Descriptors of whole values from 0 to 255, as SIFT keys have, go through integer loops where the
// processor has them: lengths around the loops' groups of four and blocks of sixteen, two tiles of
// candidates, the extreme values, ties, the longest length taken as bytes and the first whose
// sums would overflow 31 bits, and queries or candidates with one value that is not a byte.
TEST_P(EveryPath, ByteValuedDescriptorsGiveThePlainResults) {
    std::mt19937 random(255);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> extreme(0, 1);
    auto makeList = [&](int count, std::size_t length, bool extremes) {
        FeatureList list;
        for (int k = 0; k < count; ++k) {
            std::vector<double> d(length);
            for (double& v : d) v = extremes ? 255.0 * extreme(random) : byte(random);
            if (k % 11 == 5) d = list[k - 2].descriptor;
            list.push_back(withDescriptor(k + 1, d));
        }
        return list;
    };
    for (std::size_t length : {1u, 3u, 4u, 5u, 128u, 130u}) {
        for (bool extremes : {false, true}) {
            const std::string what = "length " + std::to_string(length) + (extremes ? ", 0 and 255" : "");
            expectPlainResults(makeList(37, length, extremes), makeList(length == 128 ? 2100 : 75, length, extremes),
                               what);
        }
    }
    for (std::size_t length : {32768u, 33026u}) {
        const FeatureList ends = listOf({std::vector<double>(length, 0.0), std::vector<double>(length, 255.0)});
        const FeatureList near = listOf({std::vector<double>(length, 255.0), std::vector<double>(length, 254.0)});
        expectPlainResults(ends, near, "length " + std::to_string(length));
    }
    for (double odd : {256.0, 0.5, -1.0, -0.0, double(NAN), 1e300}) {
        FeatureList first = makeList(21, 128, false);
        FeatureList second = makeList(40, 128, false);
        first[6].descriptor[100] = odd;
        expectPlainResults(first, second, "a query holding " + std::to_string(odd));
        second[17].descriptor[3] = odd;
        expectPlainResults(first, second, "a candidate holding " + std::to_string(odd));
    }
}

// Real SIFT keys and real Harris features: the shipped ones always, the shared ones when present.
TEST_P(EveryPath, RealFeaturesGiveThePlainResults) {
    struct Pair {
        std::string first, second;
        bool sift;
    };
    std::vector<Pair> pairs = {
        {testutil::repoData("coffee-img1.key"), testutil::repoData("coffee-img2.key"), true},
        {testutil::repoData("coffee/img1.f"), testutil::repoData("coffee/img4.f"), false},
    };
    const std::string graf = testutil::sharedData("sift/graf-img1.key");
    if (testutil::fileExists(graf)) pairs.push_back({graf, testutil::sharedData("sift/graf-img3.key"), true});
    for (const Pair& pair : pairs) {
        FeatureList first, second;
        ASSERT_TRUE(pair.sift ? first.loadSIFT(pair.first) : first.load(pair.first)) << pair.first;
        ASSERT_TRUE(pair.sift ? second.loadSIFT(pair.second) : second.load(pair.second)) << pair.second;
        expectPlainResults(first, second, pair.first);
    }
}

}  // namespace
