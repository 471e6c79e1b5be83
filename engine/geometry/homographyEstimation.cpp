// RANSAC with a normalised-DLT refit, and the corner error of an estimated homography.
#include "engine/geometry/homographyEstimation.h"

#include <cmath>
#include <limits>

#include "engine/geometry/internal/jacobiEigen.h"
#include "engine/geometry/sampleConsensus.h"

namespace features {

namespace {

// Moves the points' centroid to the origin and their mean distance from it to √2.
struct Normalisation {
    // A point (x, y) becomes ((x - cx) · scale, (y - cy) · scale); each image gets its own values.
    double cx = 0.0, cy = 0.0, scale = 1.0;
};

// `second` picks which side of the matches is measured. n.cx and n.cy are written even when the
// result is false, so n is only usable after true.
bool normalisationOf(const std::vector<PointMatch>& matches, bool second, Normalisation& n) {
    double sx = 0.0, sy = 0.0;
    for (const PointMatch& m : matches) {
        sx += second ? m.secondX : m.firstX;
        sy += second ? m.secondY : m.firstY;
    }
    const double count = static_cast<double>(matches.size());
    n.cx = sx / count;
    n.cy = sy / count;
    double distance = 0.0;
    for (const PointMatch& m : matches) {
        const double dx = (second ? m.secondX : m.firstX) - n.cx;
        const double dy = (second ? m.secondY : m.firstY) - n.cy;
        distance += std::sqrt(dx * dx + dy * dy);
    }
    distance /= count;
    // Coincident points give 0 and an empty list gives 0 / 0 = NaN; the negated comparison turns
    // both away before the division below.
    if (!(distance > 0.0) || !std::isfinite(distance)) return false;
    n.scale = std::sqrt(2.0) / distance;
    return true;
}

// Writes x' = scale · x - scale · cx, and y alike. The entries not set here keep the values of a
// default Homography, so this relies on those being 0 and, for h[8], 1.
Homography normalisingMatrix(const Normalisation& n) {
    Homography T;
    T.h[0] = n.scale;
    T.h[2] = -n.scale * n.cx;
    T.h[4] = n.scale;
    T.h[5] = -n.scale * n.cy;
    return T;
}

// The inverse of normalisingMatrix, written directly: x = x' / scale + cx. With cx = 100 and scale
// = 0.02, 150 normalises to 1 and comes back as 1 / 0.02 + 100 = 150.
Homography denormalisingMatrix(const Normalisation& n) {
    Homography T;
    T.h[0] = 1.0 / n.scale;
    T.h[2] = n.cx;
    T.h[4] = 1.0 / n.scale;
    T.h[5] = n.cy;
    return T;
}

// T2⁻¹ · Hn · T1, scaled so that h22 = 1; false when that is impossible or not finite.
bool denormalise(const Homography& normalised, const Normalisation& first, const Normalisation& second, Homography& H) {
    // Read from right to left: image 1 pixels are normalised, mapped by the normalised model, then
    // taken back to image 2 pixels. H is overwritten even when the result is false.
    H = multiplyHomographies(denormalisingMatrix(second), multiplyHomographies(normalised, normalisingMatrix(first)));
    if (H.h[8] == 0.0) return false;
    const double h22 = H.h[8];
    for (double& value : H.h) {
        value /= h22;
        if (!std::isfinite(value)) return false;
    }
    return true;
}

// The homography through four normalised matches with h22 = 1: eight equations solved by
// Gaussian elimination with partial pivoting; false when they are singular.
bool solveFourPoints(const PointMatch* m, Homography& H) {
    // Each match gives two rows of the augmented matrix, with the right-hand side in column 8.
    // Multiplying u = (h0·x + h1·y + h2) / (h6·x + h7·y + 1) by its denominator gives h0·x + h1·y
    // + h2 - u·x·h6 - u·y·h7 = u, and v gives the same with h3 to h5.
    double a[8][9];
    for (int k = 0; k < 4; ++k) {
        const double x = m[k].firstX, y = m[k].firstY, u = m[k].secondX, v = m[k].secondY;
        const double first[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double second[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        for (int j = 0; j < 9; ++j) {
            a[2 * k][j] = first[j];
            a[2 * k + 1][j] = second[j];
        }
    }
    for (int column = 0; column < 8; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 8; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column])) pivot = row;
        // The bound is absolute, which suits coordinates already normalised to a mean distance of
        // √2; pixel coordinates would give it another meaning. A NaN pivot fails here too.
        if (!(std::fabs(a[pivot][column]) > 1e-12)) return false;
        if (pivot != column)
            for (int j = 0; j < 9; ++j) std::swap(a[pivot][j], a[column][j]);
        for (int row = column + 1; row < 8; ++row) {
            const double factor = a[row][column] / a[column][column];
            for (int j = column; j < 9; ++j) a[row][j] -= factor * a[column][j];
        }
    }
    // Back substitution from the last row up: row 7 holds h[7] alone, and every row above needs
    // only the entries already solved.
    for (int row = 7; row >= 0; --row) {
        double sum = a[row][8];
        for (int j = row + 1; j < 8; ++j) sum -= a[row][j] * H.h[j];
        H.h[row] = sum / a[row][row];
    }
    H.h[8] = 1.0;
    return true;
}

// Two equal points or three on a line among four, in one image.
bool degenerateQuad(const double x[4], const double y[4]) {
    static const int triples[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto& t : triples) {
        const double ax = x[t[1]] - x[t[0]], ay = y[t[1]] - y[t[0]];
        const double bx = x[t[2]] - x[t[0]], by = y[t[2]] - y[t[0]];
        // The cross product is |a|·|b|·sin of the angle between the two sides, so the test below
        // asks for |sin| <= 1e-9 whatever the size of the triangle.
        const double cross = ax * by - ay * bx;
        // Equal points give 0 <= 0 here too.
        if (cross * cross <= 1e-18 * (ax * ax + ay * ay) * (bx * bx + by * by)) return true;
    }
    return false;
}

// Both images are tested because three points on a line in just one of them already rule out an
// invertible homography.
bool degenerateSample(const PointMatch* m) {
    double firstX[4], firstY[4], secondX[4], secondY[4];
    for (int k = 0; k < 4; ++k) {
        firstX[k] = m[k].firstX;
        firstY[k] = m[k].firstY;
        secondX[k] = m[k].secondX;
        secondY[k] = m[k].secondY;
    }
    return degenerateQuad(firstX, firstY) || degenerateQuad(secondX, secondY);
}

// The threshold is in squared pixels of image 2. When w is 0 the distance becomes infinite or NaN,
// and the comparison with a finite threshold fails, so the match is no inlier.
bool isInlier(const Homography& H, const PointMatch& m, double squaredThreshold) {
    // projectPoint's operations in its order, here where the loop can keep them inline.
    const double* h = H.h;
    const double w = h[6] * m.firstX + h[7] * m.firstY + h[8];
    const double x = (h[0] * m.firstX + h[1] * m.firstY + h[2]) / w;
    const double y = (h[3] * m.firstX + h[4] * m.firstY + h[5]) / w;
    const double dx = x - m.secondX, dy = y - m.secondY;
    return dx * dx + dy * dy <= squaredThreshold;
}

}  // namespace

std::uint64_t homographySeed(const std::string& sequence, int view) {
    return textSeed(sequence + "/" + std::to_string(view));
}

bool fitHomography(const std::vector<PointMatch>& matches, Homography& H) {
    if (matches.size() < 4) return false;
    Normalisation first, second;
    if (!normalisationOf(matches, false, first) || !normalisationOf(matches, true, second)) return false;
    // AᵀA is summed match by match, so the 2n x 9 matrix A is never stored.
    double ata[9][9] = {};
    for (const PointMatch& m : matches) {
        const double x = (m.firstX - first.cx) * first.scale, y = (m.firstY - first.cy) * first.scale;
        const double u = (m.secondX - second.cx) * second.scale, v = (m.secondY - second.cy) * second.scale;
        // Here h22 stays unknown, so the ninth column holds -u and -v as coefficients, not the
        // right-hand sides of solveFourPoints.
        const double rows[2][9] = {{x, y, 1, 0, 0, 0, -u * x, -u * y, -u}, {0, 0, 0, x, y, 1, -v * x, -v * y, -v}};
        // Only the entries that are not the rows' fixed zeros: the products with those add ±0 to
        // sums that start at +0 and so never become -0, changing no bit.
        static const int used[2][6] = {{0, 1, 2, 6, 7, 8}, {3, 4, 5, 6, 7, 8}};
        for (int r = 0; r < 2; ++r)
            for (int a = 0; a < 6; ++a)
                for (int b = a; b < 6; ++b) {
                    // The indices in `used` ascend and b starts at a, so i <= j and only the upper
                    // triangle is filled.
                    const int i = used[r][a], j = used[r][b];
                    ata[i][j] += rows[r][i] * rows[r][j];
                }
    }
    // jacobiEigen rotates whole rows and columns, so it needs the lower triangle as well.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < i; ++j) ata[i][j] = ata[j][i];
    double vectors[9][9];
    jacobiEigen(ata, vectors);
    // jacobiEigen has replaced ata by its diagonalised form and leaves the eigenvalues unsorted,
    // hence the search along the diagonal.
    int smallest = 0;
    for (int k = 1; k < 9; ++k)
        if (ata[k][k] < ata[smallest][smallest]) smallest = k;
    Homography normalised;
    for (int k = 0; k < 9; ++k) normalised.h[k] = vectors[k][smallest];
    // The eigenvector has an arbitrary sign and unit length; the division by h22 in denormalise
    // removes both.
    return denormalise(normalised, first, second, H);
}

// Models are solved in normalised coordinates but judged in pixels on the original matches, so
// settings.threshold keeps its unit. Every early return leaves found false.
HomographyEstimate estimateHomography(const std::vector<PointMatch>& matches, const RansacSettings& settings) {
    HomographyEstimate estimate;
    const std::size_t n = matches.size();
    if (n < 4) return estimate;
    Normalisation first, second;
    if (!normalisationOf(matches, false, first) || !normalisationOf(matches, true, second)) return estimate;
    std::vector<PointMatch> normalised(n);
    for (std::size_t k = 0; k < n; ++k) {
        const PointMatch& m = matches[k];
        normalised[k] = PointMatch{(m.firstX - first.cx) * first.scale, (m.firstY - first.cy) * first.scale,
                                   (m.secondX - second.cx) * second.scale, (m.secondY - second.cy) * second.scale};
    }
    const double squaredThreshold = settings.threshold * settings.threshold;
    Homography best;
    SampleDraws draws;
    draws.population = n;
    draws.size = 4;
    draws.iterations = settings.iterations;
    draws.missChance = 0.005;  // 99.5 % confidence
    draws.seed = settings.seed;
    const int bestInliers = drawSamples(draws, [&](const std::size_t* picked, int toBeat) {
        PointMatch sample[4];
        for (int k = 0; k < 4; ++k) sample[k] = normalised[picked[k]];
        // -1 can never beat the running best, which starts at 0, so a skipped sample only costs
        // its iteration.
        if (degenerateSample(sample)) return -1;
        Homography normalisedModel, model;
        if (!solveFourPoints(sample, normalisedModel) || !denormalise(normalisedModel, first, second, model)) return -1;
        // The count may stop early, but then it is not above toBeat; a count above toBeat is
        // complete. With 100 matches and 60 to beat, 10 inliers after 50 matches end it, since 10
        // + 50 <= 60.
        const int inliers =
            countInliers(matches, toBeat, [&](const PointMatch& m) { return isInlier(model, m, squaredThreshold); });
        // The same strict comparison as in drawSamples, so `best` belongs to the count that
        // drawSamples returns.
        if (inliers > toBeat) best = model;
        return inliers;
    });
    if (bestInliers < 4) return estimate;

    std::vector<PointMatch> inliers;
    for (const PointMatch& m : matches)
        if (isInlier(best, m, squaredThreshold)) inliers.push_back(m);
    Homography refit;
    // fitHomography may write to its output and still fail, so it gets a separate variable and the
    // sampled model survives a failed refit.
    if (fitHomography(inliers, refit)) best = refit;
    estimate.found = true;
    estimate.H = best;
    // The refit can change which matches are inliers, so they are counted again; a toBeat of -1
    // keeps countInliers from stopping early.
    estimate.inliers =
        countInliers(matches, -1, [&](const PointMatch& m) { return isInlier(best, m, squaredThreshold); });
    return estimate;
}

double cornerError(const Homography& estimate, const Homography& truth, int width, int height) {
    const double xs[4] = {0.0, width - 1.0, 0.0, width - 1.0};
    const double ys[4] = {0.0, 0.0, height - 1.0, height - 1.0};
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        double ex, ey, tx, ty;
        projectPoint(xs[k], ys[k], estimate, ex, ey);
        projectPoint(xs[k], ys[k], truth, tx, ty);
        const double d = std::sqrt((ex - tx) * (ex - tx) + (ey - ty) * (ey - ty));
        // A corner sent to infinity by either homography can give NaN as well as infinity; both
        // end as infinity, so the mean is never NaN.
        if (!std::isfinite(d)) return std::numeric_limits<double>::infinity();
        sum += d;
    }
    return sum / 4.0;
}

}  // namespace features
