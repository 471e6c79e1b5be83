// Matching on several threads gives the bytes of one thread: on random lists with mixed
// descriptor lengths and ties, and on the shipped feature and key files, on every instruction set.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/match/matching.h"
#include "scopedThreads.h"
#include "support/simdPath.h"
#include "testUtil.h"

using namespace features;

namespace {

// Small integers make ties; a few other lengths make several candidate groups and queries
// without any candidate.
FeatureList randomList(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 3);
    std::uniform_int_distribution<int> odd(0, 19);
    FeatureList list(count);
    for (int k = 0; k < count; ++k) {
        list[k].id = k + 1;
        const int pick = odd(random);
        // One descriptor in twenty on average has length 5 and one in twenty length 7 or 8, by the
        // parity of the seed; the rest have 32. Seeds 1 and 2 give 8 in one list and 7 in the
        // other, so those queries find no candidate.
        list[k].descriptor.resize(pick == 0 ? 5 : pick == 1 ? 7 + seed % 2 : 32);
        for (double& v : list[k].descriptor) v = value(random);
    }
    return list;
}

bool sameBytes(const FeatureMatchList& a, const FeatureMatchList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The score is compared by its bytes, so 0.0 and -0.0 differ and a NaN equals itself; ==
        // would say the opposite in both cases.
        if (a[i].id1 != b[i].id1 || a[i].id2 != b[i].id2 ||
            std::memcmp(&a[i].score, &b[i].score, sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

void expectSameOnEveryThreadCount(const FeatureList& first, const FeatureList& second) {
    for (SimdPath path : {SimdPath::plain, SimdPath::avx2, SimdPath::avx512}) {
        ScopedSimdPath onPath(path);
        // A path that could not be chosen is skipped without a failure, since its results would be
        // credited to a path that did not run.
        if (!onPath.chosen()) continue;
        for (int type : {1, 2}) {
            FeatureMatchList alone, shared;
            double aloneTotal = 0.0, sharedTotal = 0.0;
            {
                ScopedThreads one(1);
                ASSERT_TRUE(matchFeatures(first, second, alone, aloneTotal, type));
            }
            for (int threads : {2, 7}) {
                ScopedThreads many(threads);
                // shared still holds the matches of the previous thread count here, so the sizes
                // agree only if matchFeatures replaces the list and does not append to it.
                ASSERT_TRUE(matchFeatures(first, second, shared, sharedTotal, type));
                EXPECT_TRUE(sameBytes(alone, shared)) << simdPathName(path) << ", type " << type << ", " << threads;
                EXPECT_EQ(std::memcmp(&aloneTotal, &sharedTotal, sizeof(double)), 0);
            }
        }
    }
}

TEST(MatchingThreads, RandomListsMatchAsOnOneThread) {
    testing::internal::CaptureStdout();  // the banner line
    // 1003 queries divide evenly by neither 2 nor 7 (remainders 1 and 2), so equal shares are
    // impossible at both thread counts.
    expectSameOnEveryThreadCount(randomList(1003, 1), randomList(777, 2));
    testing::internal::GetCapturedStdout();
}

TEST(MatchingThreads, ShippedFilesMatchAsOnOneThread) {
    FeatureList features1, features2, keys1, keys2;
    ASSERT_TRUE(features1.load(testutil::repoData("coffee/img1.f")));
    ASSERT_TRUE(features2.load(testutil::repoData("coffee/img2.f")));
    ASSERT_TRUE(keys1.loadSIFT(testutil::repoData("coffee-img1.key")));
    ASSERT_TRUE(keys2.loadSIFT(testutil::repoData("coffee-img2.key")));
    testing::internal::CaptureStdout();
    expectSameOnEveryThreadCount(features1, features2);
    expectSameOnEveryThreadCount(keys1, keys2);
    testing::internal::GetCapturedStdout();
}

}  // namespace
