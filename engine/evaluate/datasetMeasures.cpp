// Repeatability, matching score, mean matching accuracy, ROC area and mean error of one pair.
#include "engine/evaluate/datasetMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/evaluate/homographyAccuracy.h"
#include "engine/match/matching.h"

namespace features {

namespace {

// Matches name features by id, which counts positions from 1; -1 when it names none.
int positionOfId(const FeatureList& list, int id) {
    if (id < 1 || static_cast<std::size_t>(id) > list.size()) return -1;
    return id - 1;
}

struct Projected {
    double x = 0.0;
    double y = 0.0;
};

Projected project(const Feature& feature, const Homography& H, PositionPrecision precision) {
    const FeaturePosition at = featurePosition(feature, precision);
    Projected p;
    projectPoint(at.x, at.y, H, p.x, p.y);
    return p;
}

double distanceTo(const Projected& p, const Feature& feature, PositionPrecision precision) {
    const FeaturePosition at = featurePosition(feature, precision);
    const double dx = p.x - at.x;
    const double dy = p.y - at.y;
    return std::sqrt(dx * dx + dy * dy);
}

// A match that may count for the matching score: its score and the positions it joins.
struct ScoredMatch {
    double score;
    int i;
    int j;
};

struct Candidate {
    double distance;
    int i;
    int j;
};

}  // namespace

namespace {

// The descriptor length of the list's features (-1 for none); false when they differ.
bool listLength(const FeatureList& list, int view, long long& length, std::string& problem) {
    length = -1;
    for (const Feature& feature : list) {
        const long long own = static_cast<long long>(feature.descriptor.size());
        if (length >= 0 && own != length) {
            problem = "view " + std::to_string(view) + " holds descriptors of lengths " + std::to_string(length) +
                      " and " + std::to_string(own);
            return false;
        }
        length = own;
    }
    return true;
}

}  // namespace

bool oneDescriptorLength(const FeatureList& first, const FeatureList& second, int firstView, int secondView,
                         std::string& problem) {
    long long firstLength, secondLength;
    if (!listLength(first, firstView, firstLength, problem) || !listLength(second, secondView, secondLength, problem))
        return false;
    if (firstLength < 0 || secondLength < 0 || firstLength == secondLength) return true;
    problem = "view " + std::to_string(firstView) + " has descriptors of length " + std::to_string(firstLength) +
              ", view " + std::to_string(secondView) + " of length " + std::to_string(secondLength);
    return false;
}

bool landsWithin(const Feature& first, const Feature& second, const Homography& H, double radius,
                 PositionPrecision precision) {
    return distanceTo(project(first, H, precision), second, precision) <= radius;
}

bool insideImage(double x, double y, ImageSize size) {
    // Written so that NaN fails every comparison and lands outside.
    return x >= 0.0 && x <= static_cast<double>(size.width) - 1.0 && y >= 0.0 &&
           y <= static_cast<double>(size.height) - 1.0;
}

std::vector<int> featuresInside(const FeatureList& list, const Homography& H, ImageSize size,
                                PositionPrecision precision) {
    std::vector<int> inside;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Projected p = project(list[i], H, precision);
        if (insideImage(p.x, p.y, size)) inside.push_back(static_cast<int>(i));
    }
    return inside;
}

namespace {

// Positions up to this size keep a pixel's margin far above their rounding error, so the grid
// below never misses a pair the exact test would take.
constexpr double kGridReach = 1099511627776.0;  // 2^40

bool withinReach(double x, double y) { return std::fabs(x) <= kGridReach && std::fabs(y) <= kGridReach; }

struct Placed {
    double x, y;
    int j;
};

// The second features in square cells a little wider than the radius, so that a projected first
// feature visits the cells its radius reaches instead of a whole strip of the picture. Positions
// out of reach (or not numbers) stay in `outside`, which every query visits as well.
struct CellGrid {
    double x0 = 0.0, y0 = 0.0, cell = 1.0;
    long columns = 0, rows = 0;
    std::vector<std::size_t> start{0};  // entries of cell c: start[c] … start[c + 1]
    std::vector<Placed> entries, outside;

    long column(double x) const { return static_cast<long>(std::floor((x - x0) / cell)); }
    long row(double y) const { return static_cast<long>(std::floor((y - y0) / cell)); }
};

// `radius` at least 0 and within reach.
CellGrid cellGrid(const FeatureList& second, const std::vector<int>& secondInside, double radius,
                  PositionPrecision precision) {
    CellGrid grid;
    std::vector<Placed> placed;
    placed.reserve(secondInside.size());
    double x1 = 0.0, y1 = 0.0;
    for (int j : secondInside) {
        const FeaturePosition at = featurePosition(second[static_cast<std::size_t>(j)], precision);
        if (!withinReach(at.x, at.y)) {
            grid.outside.push_back(Placed{at.x, at.y, j});
            continue;
        }
        if (placed.empty()) {
            grid.x0 = x1 = at.x;
            grid.y0 = y1 = at.y;
        }
        grid.x0 = std::min(grid.x0, at.x);
        grid.y0 = std::min(grid.y0, at.y);
        x1 = std::max(x1, at.x);
        y1 = std::max(y1, at.y);
        placed.push_back(Placed{at.x, at.y, j});
    }
    // About a cell per feature at most, however far apart they lie.
    const double limit = 4.0 * static_cast<double>(placed.size()) + 64.0;
    grid.cell = radius + 1.0;
    for (;;) {
        const double columns = std::floor((x1 - grid.x0) / grid.cell) + 1.0;
        const double rows = std::floor((y1 - grid.y0) / grid.cell) + 1.0;
        if (columns * rows <= limit) {
            grid.columns = static_cast<long>(columns);
            grid.rows = static_cast<long>(rows);
            break;
        }
        grid.cell *= 2.0;
    }
    // Counting sort into the cells, each cell's features in the order given.
    const std::size_t cells = static_cast<std::size_t>(grid.columns * grid.rows);
    grid.start.assign(cells + 1, 0);
    std::vector<std::size_t> cellOf(placed.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        cellOf[k] = static_cast<std::size_t>(grid.row(placed[k].y) * grid.columns + grid.column(placed[k].x));
        ++grid.start[cellOf[k] + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) grid.start[c + 1] += grid.start[c];
    grid.entries.resize(placed.size());
    std::vector<std::size_t> next(grid.start.begin(), grid.start.end() - 1);
    for (std::size_t k = 0; k < placed.size(); ++k) grid.entries[next[cellOf[k]]++] = placed[k];
    return grid;
}

}  // namespace

int countCorrespondences(const FeatureList& first, const FeatureList& second, const std::vector<int>& firstInside,
                         const std::vector<int>& secondInside, const Homography& H, double radius,
                         PositionPrecision precision) {
    std::vector<Candidate> candidates;
    // A radius of no use to cells (not a number, infinite, beyond reach) compares every pair.
    const bool gridded = radius >= 0.0 && radius <= kGridReach;
    // A square this far above the radius's has a root above it, whatever the rounding.
    const double farSquare =
        gridded ? (radius + 1.0) * (radius + 1.0) : std::numeric_limits<double>::infinity();
    const auto consider = [&](int i, const Projected& p, const Placed& at) {
        // As distanceTo measures it.
        const double dx = p.x - at.x;
        const double dy = p.y - at.y;
        const double square = dx * dx + dy * dy;
        if (square > farSquare) return;
        const double d = std::sqrt(square);
        if (d <= radius) candidates.push_back(Candidate{d, i, at.j});
    };
    const CellGrid grid = gridded ? cellGrid(second, secondInside, radius, precision) : CellGrid();
    std::vector<Placed> every;
    if (!gridded)
        for (int j : secondInside) {
            const FeaturePosition at = featurePosition(second[static_cast<std::size_t>(j)], precision);
            every.push_back(Placed{at.x, at.y, j});
        }
    for (int i : firstInside) {
        const Projected p = project(first[static_cast<std::size_t>(i)], H, precision);
        for (const Placed& at : every) consider(i, p, at);
        for (const Placed& at : grid.outside) consider(i, p, at);
        if (!withinReach(p.x, p.y)) {
            for (const Placed& at : grid.entries) consider(i, p, at);
            continue;
        }
        // The cells a pixel beyond the radius reaches: the exact test decides.
        const long c0 = std::max(0L, grid.column(p.x - radius - 1.0));
        const long c1 = std::min(grid.columns - 1, grid.column(p.x + radius + 1.0));
        const long r0 = std::max(0L, grid.row(p.y - radius - 1.0));
        const long r1 = std::min(grid.rows - 1, grid.row(p.y + radius + 1.0));
        // A projection beside the grid reaches none of its cells (c0 may then lie past the last).
        if (c1 < c0) continue;
        for (long r = r0; r <= r1; ++r) {
            const std::size_t from = grid.start[static_cast<std::size_t>(r * grid.columns + c0)];
            const std::size_t to = grid.start[static_cast<std::size_t>(r * grid.columns + c1 + 1)];
            for (std::size_t k = from; k < to; ++k) consider(i, p, grid.entries[k]);
        }
    }
    // A pair whose two ends belong to no other pair is accepted whatever the order, and takes
    // nothing another could have had: only the others need sorting.
    std::vector<int> firstPairs(first.size(), 0), secondPairs(second.size(), 0);
    for (const Candidate& c : candidates) {
        ++firstPairs[static_cast<std::size_t>(c.i)];
        ++secondPairs[static_cast<std::size_t>(c.j)];
    }
    int accepted = 0;
    std::size_t contested = 0;
    for (const Candidate& c : candidates) {
        if (firstPairs[static_cast<std::size_t>(c.i)] == 1 && secondPairs[static_cast<std::size_t>(c.j)] == 1) {
            ++accepted;
        } else {
            candidates[contested++] = c;
        }
    }
    candidates.resize(contested);
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.i != b.i) return a.i < b.i;
        return a.j < b.j;
    });
    std::vector<char> firstTaken(first.size(), 0), secondTaken(second.size(), 0);
    for (const Candidate& c : candidates) {
        if (firstTaken[c.i] || secondTaken[c.j]) continue;
        firstTaken[c.i] = 1;
        secondTaken[c.j] = 1;
        ++accepted;
    }
    return accepted;
}

Homography scaledHomography(const Homography& H, ImageSize firstOriginal, ImageSize firstSize, ImageSize secondOriginal,
                            ImageSize secondSize) {
    const double first[3] = {static_cast<double>(firstSize.width) / firstOriginal.width,
                             static_cast<double>(firstSize.height) / firstOriginal.height, 1.0};
    const double second[3] = {static_cast<double>(secondSize.width) / secondOriginal.width,
                              static_cast<double>(secondSize.height) / secondOriginal.height, 1.0};
    Homography scaled = H;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) scaled.h[3 * i + j] = second[i] * H.h[3 * i + j] / first[j];
    return scaled;
}

namespace {

// Which features H sends inside the other picture, as measurePair judges them.
struct PairRegion {
    PositionPrecision precision;
    std::vector<int> firstInside, secondInside;
    int common = 0;
};

// n1, n2, the common features, the correspondences and the repeatability.
PairRegion measureRepeatability(const FeatureList& first, const FeatureList& second, const Homography& H,
                                ImageSize firstSize, ImageSize secondSize, const MeasureSettings& settings,
                                PairMeasures& m) {
    PairRegion region;
    region.precision = settings.integerPositions ? PositionPrecision::wholePixels : PositionPrecision::asGiven;
    m.n1 = static_cast<int>(first.size());
    m.n2 = static_cast<int>(second.size());
    region.firstInside = featuresInside(first, H, secondSize, region.precision);
    region.secondInside = featuresInside(second, inverseHomography(H), firstSize, region.precision);
    m.common1 = static_cast<int>(region.firstInside.size());
    m.common2 = static_cast<int>(region.secondInside.size());
    region.common = std::min(m.common1, m.common2);
    m.correspondences = countCorrespondences(first, second, region.firstInside, region.secondInside, H,
                                             settings.radius, region.precision);
    m.repeatability = region.common == 0 ? 0.0 : static_cast<double>(m.correspondences) / region.common;
    return region;
}

// The matching score from `matches` (one per feature of the first list): with `everyMatch` every
// match counts, else the ratio test's only below the threshold. One-to-one: a feature of the second
// list counts once, for the best-scoring match that reaches it (ties by the lower position in the
// first), so the score never passes 1.
void measureMatchingScore(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                          const Homography& H, const PairRegion& region, const MeasureSettings& settings,
                          bool everyMatch, PairMeasures& m) {
    std::vector<char> secondIsInside(second.size(), 0);
    for (int j : region.secondInside) secondIsInside[static_cast<std::size_t>(j)] = 1;
    std::vector<ScoredMatch> counting;
    for (int i : region.firstInside) {
        const FeatureMatch& match = matches[static_cast<std::size_t>(i)];
        const int j = positionOfId(second, match.id2);
        if (j < 0 || !secondIsInside[static_cast<std::size_t>(j)]) continue;
        if (!everyMatch && settings.matchType != 1 && !(match.score < settings.ratioThreshold)) continue;
        if (distanceTo(project(first[i], H, region.precision), second[j], region.precision) <= settings.radius)
            counting.push_back(ScoredMatch{match.score, i, j});
    }
    std::stable_sort(counting.begin(), counting.end(), [](const ScoredMatch& a, const ScoredMatch& b) {
        return a.score < b.score || (a.score == b.score && a.i < b.i);
    });
    std::vector<char> counted(second.size(), 0);
    for (const ScoredMatch& match : counting) {
        if (counted[static_cast<std::size_t>(match.j)]) continue;
        counted[static_cast<std::size_t>(match.j)] = 1;
        ++m.matched;
    }
    m.matchingScore = region.common == 0 ? 0.0 : static_cast<double>(m.matched) / region.common;
}

// The mean matching accuracy over the pairs (i, j) that `keeps` takes, counted into m.mutual.
template <class Keeps>
void measureAccuracy(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                     const Homography& H, PositionPrecision precision, Keeps keeps, PairMeasures& m) {
    long within[kMmaThresholds] = {};
    for (std::size_t i = 0; i < first.size(); ++i) {
        const int j = positionOfId(second, matches[i].id2);
        if (j < 0 || !keeps(i, j)) continue;
        ++m.mutual;
        const double d = distanceTo(project(first[i], H, precision), second[j], precision);
        for (int t = 0; t < kMmaThresholds; ++t)
            if (d <= static_cast<double>(t + 1)) ++within[t];
    }
    for (int t = 0; t < kMmaThresholds; ++t) m.mma[t] = m.mutual == 0 ? 0.0 : static_cast<double>(within[t]) / m.mutual;
}

// The mean matching accuracy of the mutual nearest neighbours. The ratio test picks the nearest
// candidate exactly as nearest-neighbour matching does, so its partners serve as the first list's
// nearest neighbours too. Only features of the second list that are some feature's nearest can be
// mutual, and a query's nearest does not depend on the other queries: those alone look back into
// the first.
void measureMutualAccuracy(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                           const Homography& H, PositionPrecision precision, PairMeasures& m) {
    std::vector<int> lookBack(second.size(), -1);
    FeatureList targets;
    for (const FeatureMatch& match : matches) {
        const int j = positionOfId(second, match.id2);
        if (j >= 0 && lookBack[static_cast<std::size_t>(j)] < 0) lookBack[static_cast<std::size_t>(j)] = 0;
    }
    for (std::size_t j = 0; j < second.size(); ++j) {
        if (lookBack[j] < 0) continue;
        lookBack[j] = static_cast<int>(targets.size());
        targets.push_back(second[j]);
    }
    FeatureMatchList backward;
    double totalScore = 0.0;
    nearestNeighborMatch(targets, first, backward, totalScore);
    measureAccuracy(
        first, second, matches, H, precision,
        [&](std::size_t i, int j) {
            const FeatureMatch& back = backward[static_cast<std::size_t>(lookBack[static_cast<std::size_t>(j)])];
            return positionOfId(first, back.id2) == static_cast<int>(i);
        },
        m);
}

}  // namespace

PairMeasures measurePair(const FeatureList& first, const FeatureList& second, const Homography& H, ImageSize firstSize,
                         ImageSize secondSize, const MeasureSettings& settings, FeatureMatchList* matchesOut) {
    PairMeasures m;
    const PairRegion region = measureRepeatability(first, second, H, firstSize, secondSize, settings, m);
    // The one matching of the first list against the second, as matchFeatures makes it (without
    // its banner line).
    FeatureMatchList matches;
    double totalScore = 0.0;
    if (settings.matchType == 1) {
        nearestNeighborMatch(first, second, matches, totalScore);
    } else {
        ratioMatch(first, second, matches, totalScore);
    }
    measureMatchingScore(first, second, matches, H, region, settings, false, m);
    measureMutualAccuracy(first, second, matches, H, region.precision, m);
    m.auc = rocOfMatches(first, second, matches, H, 0.0, region.precision).area;
    m.meanError = meanMatchError(first, second, matches, H, region.precision);
    measureHomography(first, second, matches, H, firstSize, settings, m);
    if (matchesOut != nullptr) matchesOut->swap(matches);
    return m;
}

PairMeasures measureGivenPair(const FeatureList& first, const FeatureList& second, const FeatureMatchList& matches,
                              bool scored, const Homography& H, ImageSize firstSize, ImageSize secondSize,
                              const MeasureSettings& settings) {
    PairMeasures m;
    const PairRegion region = measureRepeatability(first, second, H, firstSize, secondSize, settings, m);
    measureMatchingScore(first, second, matches, H, region, settings, true, m);
    measureAccuracy(
        first, second, matches, H, region.precision, [](std::size_t, int) { return true; }, m);
    FeatureMatchList given;
    for (const FeatureMatch& match : matches)
        if (positionOfId(second, match.id2) >= 0) given.push_back(match);
    m.auc = scored ? rocOfMatches(first, second, given, H, 0.0, region.precision).area
                   : std::numeric_limits<double>::quiet_NaN();
    m.meanError = meanMatchError(first, second, given, H, region.precision);
    // Every given match is the matcher's choice: the estimate takes them all.
    MeasureSettings every = settings;
    every.matchType = 1;
    measureHomography(first, second, matches, H, firstSize, every, m);
    return m;
}

}  // namespace features
