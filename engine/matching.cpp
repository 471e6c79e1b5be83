// Nearest-neighbour and ratio matching of two feature lists.
//
// Every feature of the first list is compared with every feature of the second. A candidate whose
// descriptor length differs is at distance 1e100, which can never replace a nearest or
// second-nearest distance (both start at 1e100 and comparisons are strict), so only candidates of
// the same length need to be visited. Those are packed once per call into blocks (see
// matchKernels.h) and visited in list order by every query, so each result is exactly that of
// the plain definition. Each query's search depends on no other query, so the queries are shared
// among threads (matchingThreads.h) without changing a bit.
#include "engine/matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/matchKernels.h"
#include "engine/matchingThreads.h"
#include "support/simdPath.h"

namespace {

// Candidates visited by all queries before the next ones: about 256 KiB, so they stay in the
// processor's second-level cache while thousands of queries pass over them.
constexpr std::size_t kTileBytes = 256 * 1024;

// Packing memory kept for the next call on this thread: fresh pages cost more than the packing.
struct MatchScratch {
    std::vector<CandidateBlocks> groups;  // one per descriptor length of the second list
    std::vector<const double*> queries;
    std::vector<std::size_t> queryPositions;
    std::vector<NearestSoFar> states;
};

MatchScratch& scratch() {
    thread_local MatchScratch kept;
    return kept;
}

std::size_t groupIndexFor(const std::vector<CandidateBlocks>& groups, std::size_t groupCount, std::size_t length) {
    for (std::size_t g = 0; g < groupCount; ++g) {
        if (groups[g].length == length) return g;
    }
    return groupCount;
}

// Packs the second list into one group per descriptor length; returns the number of groups.
std::size_t packCandidates(const FeatureList& second, std::vector<CandidateBlocks>& groups) {
    std::size_t groupCount = 0;
    std::vector<std::size_t> counts;
    for (const Feature& feature : second) {
        const std::size_t length = feature.descriptor.size();
        std::size_t g = groupIndexFor(groups, groupCount, length);
        if (g == groupCount) {
            if (groups.size() == groupCount) groups.emplace_back();
            groups[g].length = length;
            ++groupCount;
            counts.push_back(0);
        }
        ++counts[g];
    }
    for (std::size_t g = 0; g < groupCount; ++g) {
        CandidateBlocks& group = groups[g];
        group.count = 0;
        group.ids.resize(counts[g]);
        // An even number of blocks, so that the widest loop can take them two at a time; padding
        // lanes hold NaN and are never offered.
        std::size_t blocks = (counts[g] + kCandidateLanes - 1) / kCandidateLanes;
        blocks += blocks % 2;
        group.lanes.resize(blocks * group.length);
        for (std::size_t i = counts[g] / kCandidateLanes * group.length; i < group.lanes.size(); ++i) {
            std::fill(std::begin(group.lanes[i].value), std::end(group.lanes[i].value),
                      std::numeric_limits<double>::quiet_NaN());
        }
    }
    for (const Feature& feature : second) {
        CandidateBlocks& group = groups[groupIndexFor(groups, groupCount, feature.descriptor.size())];
        const std::size_t block = group.count / kCandidateLanes;
        const std::size_t lane = group.count % kCandidateLanes;
        CandidateLanes* values = group.lanes.data() + block * group.length;
        for (std::size_t k = 0; k < group.length; ++k) values[k].value[lane] = feature.descriptor[k];
        group.ids[group.count++] = feature.id;
    }
    return groupCount;
}

template <bool onlyNearest>
void offerBlocks(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                 const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    switch (activeSimdPath()) {
        case SimdPath::avx512:
            return offerBlocksAvx512<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
        case SimdPath::avx2:
            return offerBlocksAvx2<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
        case SimdPath::plain:
            break;
    }
    offerBlocksPlain<onlyNearest>(candidates, firstBlock, endBlock, queries, queryCount, states);
}

// Calls result(position in first, state, candidates) for every feature of the first list, in
// order, once all candidates of its length have been offered to it.
template <bool onlyNearest, class Result>
void findNearest(const FeatureList& first, const FeatureList& second, Result result) {
    MatchScratch& kept = scratch();
    const std::size_t groupCount = packCandidates(second, kept.groups);
    const CandidateBlocks none;
    std::vector<const CandidateBlocks*> groupOf(first.size(), &none);
    for (std::size_t g = 0; g < groupCount; ++g) {
        const CandidateBlocks& group = kept.groups[g];
        kept.queries.clear();
        kept.queryPositions.clear();
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (first[i].descriptor.size() != group.length) continue;
            kept.queries.push_back(first[i].descriptor.data());
            kept.queryPositions.push_back(i);
            groupOf[i] = &group;
        }
        if (kept.queries.empty()) continue;
        kept.states.assign(kept.queries.size(), NearestSoFar());
        // Tiles of an even number of blocks; each query still meets the candidates in list order.
        std::size_t tileBlocks = kTileBytes / (sizeof(CandidateLanes) * std::max<std::size_t>(group.length, 1));
        tileBlocks = std::max<std::size_t>(2, tileBlocks - tileBlocks % 2);
        const std::size_t blocks = group.blockCount();
        forQueryRanges(kept.queries.size(), group.count * group.length, [&](std::size_t begin, std::size_t end) {
            for (std::size_t b = 0; b < blocks; b += tileBlocks) {
                offerBlocks<onlyNearest>(group, b, std::min(blocks, b + tileBlocks), kept.queries.data() + begin,
                                         end - begin, kept.states.data() + begin);
            }
        });
        for (std::size_t q = 0; q < kept.queries.size(); ++q) {
            result(kept.queryPositions[q], kept.states[q], group);
        }
    }
    // Queries with no candidate of their length keep the sentinel.
    NearestSoFar nothing;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (groupOf[i] == &none) result(i, nothing, none);
    }
}

int chosenId(const NearestSoFar& state, const CandidateBlocks& candidates) {
    return state.nearest < kNoDistance ? candidates.ids[state.index] : 0;
}

}  // namespace

double descriptorDistance(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return kNoDistance;
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const double difference = a[k] - b[k];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

void nearestNeighborMatch(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches,
                          double& totalScore) {
    matches.assign(first.size(), FeatureMatch());
    findNearest<true>(first, second, [&](std::size_t i, const NearestSoFar& state, const CandidateBlocks& candidates) {
        matches[i] = FeatureMatch{first[i].id, chosenId(state, candidates), state.nearest};
    });
    totalScore = 0.0;
    for (const FeatureMatch& match : matches) totalScore += match.score;
}

void ratioMatch(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches, double& totalScore) {
    matches.assign(first.size(), FeatureMatch());
    findNearest<false>(first, second, [&](std::size_t i, const NearestSoFar& state, const CandidateBlocks& candidates) {
        // Two candidates as near as the feature itself: as ambiguous as any tie, so 1.
        const double score =
            (state.nearest == 0.0 && state.secondNearest == 0.0) ? 1.0 : state.nearest / state.secondNearest;
        matches[i] = FeatureMatch{first[i].id, chosenId(state, candidates), score};
    });
    totalScore = 0.0;
    for (const FeatureMatch& match : matches) totalScore += match.score;
}

void printMatchingBanner() { fputs(kMatchingBanner, stdout); }

bool matchFeatures(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches, double& totalScore,
                   int matchType) {
    printMatchingBanner();
    MatchType type;
    if (!matchTypeFromNumber(matchType, type)) return false;
    matchFeatures(first, second, matches, totalScore, type);
    return true;
}

void matchFeatures(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches, double& totalScore,
                   MatchType matchType) {
    switch (matchType) {
        case MatchType::nearestNeighbour:
            nearestNeighborMatch(first, second, matches, totalScore);
            return;
        case MatchType::ratio:
            ratioMatch(first, second, matches, totalScore);
            return;
    }
}
