// Nearest-neighbour and ratio matching of two feature lists.
//
// Every feature of the first list is compared with every feature of the second. A candidate whose
// descriptor length differs is at distance 1e100, which can never replace a nearest or
// second-nearest distance (both start at 1e100 and comparisons are strict), so only candidates of
// the same length need to be visited. Those are packed once per call into blocks (see
// matchKernels.h) in the order of their norms. A query visits them outward from its own norm and
// stops in each direction where the norms alone prove that every further squared sum, however
// rounded, lies above the query's bound (the triangle inequality: the distance is at least the
// difference of the norms). What it skips could not have changed its result, and the result does
// not depend on the order of the visits, so it is exactly that of the plain definition. Where
// the candidates' and a query's values are all bytes, as SIFT keys' are, integer loops compute the
// same squared sums far faster (byteMatchKernels.h). Each query's search depends on no other query,
// so the queries are shared among threads (matchingThreads.h) without changing a bit.
#include "engine/match/matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/match/internal/byteMatching.h"
#include "engine/match/internal/matchKernels.h"
#include "engine/match/internal/matchingThreads.h"
#include "support/simdPath.h"

namespace features {

namespace {

// Candidate blocks a pass of queries visits between two looks at its bounds.
constexpr std::size_t kBlocksPerStep = 4;
// Queries, spread over the list, that go over all candidates first; with their bounds the norms
// tell whether visiting candidates by norm would spare enough.
constexpr std::size_t kSampleQueries = 8;

// Packing memory kept for the next call on this thread: fresh pages cost more than the packing.
struct MatchScratch {
    std::vector<CandidateBlocks> groups;               // one per descriptor length of the second list
    std::vector<std::vector<const Feature*>> members;  // of each group, in list order
    std::vector<std::vector<double>> candidateNorms;   // of each group's members
    std::vector<std::size_t> order;
    std::vector<const double*> queries;
    std::vector<std::size_t> queryPositions;
    std::vector<double> queryNorms;
    std::vector<double> listNorms;
    std::vector<NearestSoFar> states;
    ByteCandidates byteCandidates;
    ByteQueries byteQueries;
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

double normOf(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v * v;
    return std::sqrt(sum);
}

// Finite norms first, smallest first; the rest (infinite or NaN) after them; each in list order.
void sortByNorm(std::vector<std::size_t>& order, const std::vector<double>& norms) {
    std::vector<std::pair<double, std::size_t>> keyed(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double norm = norms[order[i]];
        keyed[i] = {std::isfinite(norm) ? norm : std::numeric_limits<double>::infinity(), order[i]};
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].second;
}

// Packs the candidates of one group in the given order of their list positions.
void packGroup(CandidateBlocks& group, const std::vector<const Feature*>& members, const std::vector<double>& listNorms,
               const std::vector<std::size_t>& order) {
    const std::size_t count = members.size();
    group.count = count;
    group.listPosition = order;
    group.norms.resize(count);
    for (std::size_t place = 0; place < count; ++place) group.norms[place] = listNorms[order[place]];
    // An even number of blocks, so that the widest loop can take them two at a time; padding
    // lanes hold NaN and are never offered.
    std::size_t blocks = (count + kCandidateLanes - 1) / kCandidateLanes;
    blocks += blocks % 2;
    group.lanes.resize(blocks * group.length);
    for (std::size_t i = count / kCandidateLanes * group.length; i < group.lanes.size(); ++i) {
        std::fill(std::begin(group.lanes[i].value), std::end(group.lanes[i].value),
                  std::numeric_limits<double>::quiet_NaN());
    }
    for (std::size_t place = 0; place < count; ++place) {
        const std::vector<double>& descriptor = members[order[place]]->descriptor;
        CandidateLanes* values = group.lanes.data() + place / kCandidateLanes * group.length;
        for (std::size_t k = 0; k < group.length; ++k) values[k].value[place % kCandidateLanes] = descriptor[k];
    }
}

// Splits the second list into one group per descriptor length, with their ids; returns the
// number of groups. Their values are packed when a group is matched (packInListOrder or bytes).
std::size_t groupCandidates(const FeatureList& second, MatchScratch& kept) {
    std::vector<CandidateBlocks>& groups = kept.groups;
    std::size_t groupCount = 0;
    kept.members.clear();
    for (const Feature& feature : second) {
        const std::size_t length = feature.descriptor.size();
        std::size_t g = groupIndexFor(groups, groupCount, length);
        if (g == groupCount) {
            if (groups.size() == groupCount) groups.emplace_back();
            groups[g].length = length;
            ++groupCount;
            kept.members.emplace_back();
        }
        kept.members[g].push_back(&feature);
    }
    for (std::size_t g = 0; g < groupCount; ++g) {
        CandidateBlocks& group = groups[g];
        group.count = kept.members[g].size();
        group.ids.resize(group.count);
        for (std::size_t i = 0; i < group.count; ++i) group.ids[i] = kept.members[g][i]->id;
    }
    return groupCount;
}

// Packs the values of group g in list order, with their norms, for the double loops.
void packInListOrder(std::size_t g, MatchScratch& kept) {
    CandidateBlocks& group = kept.groups[g];
    const std::size_t count = kept.members[g].size();
    kept.candidateNorms.resize(std::max(kept.candidateNorms.size(), g + 1));
    kept.candidateNorms[g].resize(count);
    std::vector<std::size_t> listOrder(count);
    for (std::size_t i = 0; i < count; ++i) {
        kept.candidateNorms[g][i] = normOf(kept.members[g][i]->descriptor);
        listOrder[i] = i;
    }
    packGroup(group, kept.members[g], kept.candidateNorms[g], listOrder);
}

template <bool onlyNearest>
void offerBlocks(const CandidateBlocks& candidates, std::size_t firstBlock, std::size_t endBlock,
                 const double* const* queries, std::size_t queryCount, NearestSoFar* states) {
    static const SimdKernels kernels{offerBlocksPlain<onlyNearest>, offerBlocksAvx2<onlyNearest>,
                                     offerBlocksAvx512<onlyNearest>};
    kernels.active()(candidates, firstBlock, endBlock, queries, queryCount, states);
}

// The relative margin sumAtLeast takes for descriptors of `length` values.
double normMargin(std::size_t length) { return static_cast<double>(length + 16) * 0x1p-52; }

// A lower bound on the computed squared sum of a descriptor of norm `smaller` against one of
// norm `larger` or more (both as normOf computes them, over `length` values), or 0. The exact
// distance is at least larger - smaller; the margin e covers the rounding of both norms, of the
// sum and of this bound many times over, and the fixed 2^-500 whatever underflow loses.
double sumAtLeast(double smaller, double larger, double e) {
    const double gap = larger * (1.0 - e) - smaller * (1.0 + e) - 0x1p-500;
    return gap > 0.0 ? gap * gap * (1.0 - e) : 0.0;
}

// Offers to queries [0, count) of a pass (at most kQueriesPerPass, sorted by their finite norms)
// every candidate that may matter to them: blocks outward from the queries' norms, while any
// query may still take one, then the candidates without a finite norm.
template <bool onlyNearest>
void offerNearNorms(const CandidateBlocks& group, std::size_t finiteCount, const double* const* queries,
                    const double* norms, std::size_t count, NearestSoFar* states) {
    const double e = normMargin(group.length);
    const std::size_t finiteBlocks = finiteCount / (2 * kCandidateLanes) * 2;  // whole pairs of blocks
    auto allBeyond = [&](double candidateNorm, bool above) {
        for (std::size_t j = 0; j < count; ++j) {
            const double bound =
                above ? sumAtLeast(norms[j], candidateNorm, e) : sumAtLeast(candidateNorm, norms[j], e);
            if (!(bound > states[j].worthBelow)) return false;
        }
        return true;
    };
    if (finiteBlocks > 0) {
        const double middle = norms[count / 2];
        const std::size_t place =
            std::lower_bound(group.norms.begin(), group.norms.begin() + finiteCount, middle) - group.norms.begin();
        const std::size_t start = std::min(place / (2 * kCandidateLanes) * 2, finiteBlocks - 2);
        for (std::size_t b = start; b < finiteBlocks; b += kBlocksPerStep) {
            if (b > start && allBeyond(group.norms[b * kCandidateLanes], true)) break;
            offerBlocks<onlyNearest>(group, b, std::min(finiteBlocks, b + kBlocksPerStep), queries, count, states);
        }
        for (std::size_t b = start; b > 0;) {
            if (allBeyond(group.norms[b * kCandidateLanes - 1], false)) break;
            const std::size_t from = b >= kBlocksPerStep ? b - kBlocksPerStep : 0;
            offerBlocks<onlyNearest>(group, from, b, queries, count, states);
            b = from;
        }
    }
    if (finiteBlocks < group.blockCount())
        offerBlocks<onlyNearest>(group, finiteBlocks, group.blockCount(), queries, count, states);
}

// Offers every candidate to queries [0, count), tile by tile: each tile stays in the processor's
// second-level cache while all the queries pass over it.
template <bool onlyNearest>
void offerAll(const CandidateBlocks& group, const double* const* queries, std::size_t count, NearestSoFar* states) {
    std::size_t tileBlocks = kTileBytes / (sizeof(CandidateLanes) * std::max<std::size_t>(group.length, 1));
    tileBlocks = std::max<std::size_t>(2, tileBlocks - tileBlocks % 2);
    const std::size_t blocks = group.blockCount();
    for (std::size_t b = 0; b < blocks; b += tileBlocks)
        offerBlocks<onlyNearest>(group, b, std::min(blocks, b + tileBlocks), queries, count, states);
}

// The share of candidates that the norms cannot rule out for a query of norm `norm` whose bound
// is final: what visiting by norm would still visit of them.
double shareInReach(const std::vector<double>& candidateNorms, std::size_t length, double norm,
                    const NearestSoFar& state) {
    if (candidateNorms.empty() || !std::isfinite(norm)) return 1.0;
    const double e = normMargin(length);
    std::size_t inReach = 0;
    for (double c : candidateNorms) {
        const double bound = c >= norm ? sumAtLeast(norm, c, e) : sumAtLeast(c, norm, e);
        if (!(bound > state.worthBelow)) ++inReach;
    }
    return static_cast<double>(inReach) / static_cast<double>(candidateNorms.size());
}

// Whether visiting by norm pays for a group: it does where the final bounds of the sample queries
// (offered every candidate already) would spare at least half the candidates.
bool normsSpareEnough(const std::vector<double>& candidateNorms, std::size_t length, const double* sampleNorms,
                      const NearestSoFar* sampleStates, std::size_t samples) {
    double share = 0.0;
    for (std::size_t j = 0; j < samples; ++j)
        share += shareInReach(candidateNorms, length, sampleNorms[j], sampleStates[j]);
    return 2 * share <= static_cast<double>(samples);
}

// Offers to queries [0, count), sorted by norm with the non-finite ones from finiteQueries on,
// what may matter to each: passes of queries visit candidates by norm (see offerNearNorms), the
// queries without a finite norm go over all candidates.
template <bool onlyNearest>
void offerByNorm(const CandidateBlocks& group, std::size_t finiteCandidates, const double* const* queries,
                 const double* norms, std::size_t count, std::size_t finiteQueries, NearestSoFar* states) {
    const std::size_t finite = std::min(finiteQueries, count);
    for (std::size_t q = 0; q < finite; q += kQueriesPerPass) {
        offerNearNorms<onlyNearest>(group, finiteCandidates, queries + q, norms + q,
                                    std::min(kQueriesPerPass, finite - q), states + q);
    }
    if (finite < count) offerAll<onlyNearest>(group, queries + finite, count - finite, states + finite);
}

// Offers every candidate of a group packed as bytes to the queries in kept.order, and passes on
// the results of those whose values are bytes too; kept.order keeps the others, whose states
// (from values that are not bytes) are thrown away.
template <bool onlyNearest, class Result>
void offerAsBytes(const FeatureList& first, const CandidateBlocks& group, MatchScratch& kept, Result& result) {
    const ByteCandidates& candidates = kept.byteCandidates;
    ByteQueries& queries = kept.byteQueries;
    const std::size_t count = kept.order.size();
    sizeByteQueries(queries, group.length, count);
    kept.states.assign(count, NearestSoFar());
    forQueryRanges(count, group.count * group.length, [&](std::size_t begin, std::size_t end) {
        packByteQueries(first, kept.order, begin, end, queries);
        offerBytes<onlyNearest>(candidates, queries, begin, end, kept.states.data() + begin);
    });
    std::size_t others = 0;
    for (std::size_t q = 0; q < count; ++q) {
        if (queries.isBytes[q]) {
            result(kept.order[q], kept.states[q], group);
        } else {
            kept.order[others++] = kept.order[q];
        }
    }
    kept.order.resize(others);
}

// Calls result(position in first, state, candidates) for every feature of the first list, in
// any order, once all candidates of its length that may matter have been offered to it.
template <bool onlyNearest, class Result>
void findNearest(const FeatureList& first, const FeatureList& second, Result result) {
    MatchScratch& kept = scratch();
    const std::size_t groupCount = groupCandidates(second, kept);
    const CandidateBlocks none;
    std::vector<const CandidateBlocks*> groupOf(first.size(), &none);
    for (std::size_t g = 0; g < groupCount; ++g) {
        CandidateBlocks& group = kept.groups[g];
        kept.order.clear();
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (first[i].descriptor.size() != group.length) continue;
            kept.order.push_back(i);
            groupOf[i] = &group;
        }
        if (kept.order.empty()) continue;
        if (byteMatchingAvailable() && packByteCandidates(kept.members[g], group.length, kept.byteCandidates)) {
            offerAsBytes<onlyNearest>(first, group, kept, result);
            if (kept.order.empty()) continue;
        }
        packInListOrder(g, kept);
        kept.listNorms.assign(first.size(), 0.0);
        for (std::size_t i : kept.order) kept.listNorms[i] = normOf(first[i].descriptor);
        const std::size_t queryCount = kept.order.size();
        // A few queries spread over the list go first, over all candidates in list order; the
        // rest follow them in the arrays below.
        const std::size_t samples = std::min(kSampleQueries, queryCount);
        std::vector<bool> sampled(queryCount, false);
        for (std::size_t j = 0; j < samples; ++j) sampled[j * queryCount / samples] = true;
        std::vector<std::size_t> rest;
        kept.queries.clear();
        kept.queryPositions.clear();
        kept.queryNorms.clear();
        auto addQuery = [&](std::size_t i) {
            kept.queries.push_back(first[i].descriptor.data());
            kept.queryPositions.push_back(i);
            kept.queryNorms.push_back(kept.listNorms[i]);
        };
        for (std::size_t q = 0; q < queryCount; ++q) {
            if (sampled[q]) {
                addQuery(kept.order[q]);
            } else {
                rest.push_back(kept.order[q]);
            }
        }
        kept.states.assign(queryCount, NearestSoFar());
        offerAll<onlyNearest>(group, kept.queries.data(), samples, kept.states.data());
        // Where visiting by norm pays, the candidates are packed again in the order of their norms
        // and the other queries go in that order too.
        const bool byNorm =
            normsSpareEnough(kept.candidateNorms[g], group.length, kept.queryNorms.data(), kept.states.data(), samples);
        std::size_t finiteCandidates = group.count;
        if (byNorm) {
            std::vector<std::size_t> candidateOrder(group.count);
            for (std::size_t i = 0; i < group.count; ++i) candidateOrder[i] = i;
            sortByNorm(candidateOrder, kept.candidateNorms[g]);
            packGroup(group, kept.members[g], kept.candidateNorms[g], candidateOrder);
            finiteCandidates = 0;
            while (finiteCandidates < group.count && std::isfinite(group.norms[finiteCandidates])) ++finiteCandidates;
            sortByNorm(rest, kept.listNorms);
        }
        for (std::size_t i : rest) addQuery(i);
        const double* const* queries = kept.queries.data() + samples;
        const double* norms = kept.queryNorms.data() + samples;
        NearestSoFar* states = kept.states.data() + samples;
        std::size_t finiteQueries = 0;  // sorted by norm, the non-finite ones last
        while (byNorm && finiteQueries < rest.size() && std::isfinite(norms[finiteQueries])) ++finiteQueries;
        forQueryRanges(rest.size(), group.count * group.length, [&](std::size_t begin, std::size_t end) {
            if (byNorm) {
                offerByNorm<onlyNearest>(group, finiteCandidates, queries + begin, norms + begin, end - begin,
                                         finiteQueries > begin ? finiteQueries - begin : 0, states + begin);
            } else {
                offerAll<onlyNearest>(group, queries + begin, end - begin, states + begin);
            }
        });
        for (std::size_t q = 0; q < queryCount; ++q) result(kept.queryPositions[q], kept.states[q], group);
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

}  // namespace features
