// Nearest-neighbour and ratio matching of two feature lists.
//
// Every feature of the first list is compared with every feature of the second. A candidate whose
// descriptor length differs is at distance 1e100, which can never replace a nearest or
// second-nearest distance (both start at 1e100 and comparisons are strict), so only candidates of
// the same length need to be visited. Those are packed once into one contiguous array per length,
// in their list order, so the inner loop reads memory straight through; the distances, their
// order and hence every result stay exactly those of the plain definition.
#include "engine/matching.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// The candidates of one descriptor length, in the order of the second list.
struct CandidateGroup {
    std::size_t length = 0;
    std::vector<double> values;  // descriptor k occupies [k * length, (k + 1) * length)
    std::vector<int> ids;
};

using CandidateGroups = std::map<std::size_t, CandidateGroup>;

CandidateGroups packCandidates(const FeatureList& second) {
    CandidateGroups groups;
    for (const Feature& feature : second) {
        CandidateGroup& group = groups[feature.descriptor.size()];
        group.length = feature.descriptor.size();
        group.values.insert(group.values.end(), feature.descriptor.begin(), feature.descriptor.end());
        group.ids.push_back(feature.id);
    }
    return groups;
}

// The same sum, in the same order, as descriptorDistance.
inline double packedDistance(const double* a, const double* b, std::size_t length) {
    double sum = 0.0;
    for (std::size_t k = 0; k < length; ++k) {
        double difference = a[k] - b[k];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

const CandidateGroup* groupFor(const CandidateGroups& groups, std::size_t length) {
    auto found = groups.find(length);
    return found == groups.end() ? nullptr : &found->second;
}

}  // namespace

double descriptorDistance(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return kNoDistance;
    return packedDistance(a.data(), b.data(), a.size());
}

void nearestNeighborMatch(const FeatureList& first, const FeatureList& second,
                          FeatureMatchList& matches, double& totalScore) {
    const CandidateGroups groups = packCandidates(second);
    matches.assign(first.size(), FeatureMatch());
    totalScore = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::vector<double>& query = first[i].descriptor;
        double best = kNoDistance;
        int bestId = 0;
        if (const CandidateGroup* group = groupFor(groups, query.size())) {
            const double* candidate = group->values.data();
            for (std::size_t j = 0; j < group->ids.size(); ++j, candidate += group->length) {
                double d = packedDistance(query.data(), candidate, group->length);
                if (d < best) {
                    best = d;
                    bestId = group->ids[j];
                }
            }
        }
        matches[i] = FeatureMatch{first[i].id, bestId, best};
        totalScore += best;
    }
}

void ratioMatch(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches,
                double& totalScore) {
    const CandidateGroups groups = packCandidates(second);
    matches.assign(first.size(), FeatureMatch());
    totalScore = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::vector<double>& query = first[i].descriptor;
        double nearest = kNoDistance;
        double secondNearest = kNoDistance;
        int bestId = 0;
        if (const CandidateGroup* group = groupFor(groups, query.size())) {
            const double* candidate = group->values.data();
            for (std::size_t j = 0; j < group->ids.size(); ++j, candidate += group->length) {
                double d = packedDistance(query.data(), candidate, group->length);
                if (d < nearest) {
                    secondNearest = nearest;
                    nearest = d;
                    bestId = group->ids[j];
                } else if (d < secondNearest) {
                    secondNearest = d;
                }
            }
        }
        // Two candidates as near as the feature itself: as ambiguous as any tie, so score 1.
        double score = (nearest == 0.0 && secondNearest == 0.0) ? 1.0 : nearest / secondNearest;
        matches[i] = FeatureMatch{first[i].id, bestId, score};
        totalScore += score;
    }
}

bool matchFeatures(const FeatureList& first, const FeatureList& second, FeatureMatchList& matches,
                   double& totalScore, int matchType) {
    printf("\nMatching features.......\n");
    switch (matchType) {
        case 1:
            nearestNeighborMatch(first, second, matches, totalScore);
            return true;
        case 2:
            ratioMatch(first, second, matches, totalScore);
            return true;
        default:
            return false;
    }
}
