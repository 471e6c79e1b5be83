// Essential-matrix RANSAC and the pose recovered from its best model.
#include "engine/geometry/essentialEstimation.h"

#include <cmath>

#include "engine/geometry/internal/epipolarTerms.h"
#include "engine/geometry/internal/jacobiEigen.h"
#include "engine/geometry/sampleConsensus.h"

namespace features {

namespace {

// Whether the squared Sampson distance of m to E is within squaredThreshold, multiplied out so
// that no division is spent on each match.
bool isInlier(const Essential& E, const PointMatch& m, double squaredThreshold) {
    const EpipolarTerms d = epipolarTerms(E.e, m);
    // With all four gradient terms zero the match passes only when r is zero too, where a quotient
    // would be 0/0. A NaN on either side compares false, so such a match is an outlier.
    return d.r * d.r <= squaredThreshold * (d.a0 * d.a0 + d.a1 * d.a1 + d.b0 * d.b0 + d.b1 * d.b1);
}

void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// a scaled to length 1; left as it is when it has no finite, nonzero length.
void unit(double a[3]) {
    const double norm = std::sqrt(dot(a, a));
    // Negating the comparison makes NaN return here along with zero.
    if (!(norm > 0.0) || !std::isfinite(norm)) return;
    for (int k = 0; k < 3; ++k) a[k] /= norm;
}

// Whether the match triangulates in front of both cameras under R, t: the depths d0, d1 of
// d1·x1 = d0·R·x0 + t in the least-squares sense, both positive.
bool inFrontOfBoth(const double R[9], const double t[3], const PointMatch& m) {
    const double a[3] = {R[0] * m.firstX + R[1] * m.firstY + R[2], R[3] * m.firstX + R[4] * m.firstY + R[5],
                         R[6] * m.firstX + R[7] * m.firstY + R[8]};
    const double b[3] = {m.secondX, m.secondY, 1.0};
    // Dotting d1·b = d0·a + t with a and with b gives two linear equations in d0 and d1, solved
    // below by elimination. For R the identity, t = (1, 0, 0), a = (0, 0, 1) and b = (0.5, 0, 1):
    // aa = 1, bb = 1.25, ab = 1, at = 0, bt = 0.5, so det = 0.25 and both depths are 2.
    const double aa = dot(a, a), bb = dot(b, b), ab = dot(a, b), at = dot(a, t), bt = dot(b, t);
    const double det = aa * bb - ab * ab;
    if (!(det > 0.0)) return false;  // parallel rays: no depth
    const double d0 = (ab * bt - at * bb) / det;
    const double d1 = (aa * bt - ab * at) / det;
    return d0 > 0.0 && d1 > 0.0;
}

}  // namespace

std::uint64_t pairSeed(const std::string& first, const std::string& second) { return textSeed(first + " " + second); }

void recoverPose(const Essential& E, const std::vector<PointMatch>& normalised, const std::vector<unsigned char>& mask,
                 double R[9], double t[3], int& inFront) {
    const double* e = E.e;
    // EᵀE = V·diag(σ²)·Vᵀ; u_k = E·v_k / σ_k for the two largest, u₃ = u₁ × u₂.
    double s[3][3], v[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[i][j] = e[i] * e[j] + e[3 + i] * e[3 + j] + e[6 + i] * e[6 + j];
    jacobiEigen(s, v);
    // Sorts indices by descending eigenvalue and leaves s and v in place: a diagonal of 0.1, 0.5,
    // 0.4 gives the order 1, 2, 0.
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (s[order[j]][order[j]] > s[order[i]][order[i]]) {
                const int swap = order[i];
                order[i] = order[j];
                order[j] = swap;
            }
    double V[3][3], U[3][3];  // columns
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) V[k][i] = v[i][order[k]];
    // The cross product makes V right-handed whatever signs the eigenvectors came with. U is
    // completed the same way, so both candidates have determinant +1 and are rotations, not
    // reflections.
    cross(V[0], V[1], V[2]);
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 3; ++i) U[k][i] = e[3 * i] * V[k][0] + e[3 * i + 1] * V[k][1] + e[3 * i + 2] * V[k][2];
        // The length of E·v_k is σ_k, so scaling to length 1 does the division by σ_k.
        unit(U[k]);
    }
    cross(U[0], U[1], U[2]);
    // R = U·W·Vᵀ with W = [0 −1 0; 1 0 0; 0 0 1], or with Wᵀ: U·W has columns u₂, −u₁, u₃.
    double candidates[2][9];
    for (int w = 0; w < 2; ++w) {
        const double sign = w == 0 ? 1.0 : -1.0;
        double UW[3][3];  // columns
        for (int i = 0; i < 3; ++i) {
            // Both columns change sign together, which keeps the determinant; the two candidates
            // differ by a half turn about u₃.
            UW[0][i] = sign * U[1][i];
            UW[1][i] = -sign * U[0][i];
            UW[2][i] = U[2][i];
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                candidates[w][3 * i + j] = UW[0][i] * V[0][j] + UW[1][i] * V[1][j] + UW[2][i] * V[2][j];
    }
    // Starting below zero lets the first candidate win even with a count of 0, so R and t are
    // always written.
    inFront = -1;
    for (int c = 0; c < 4; ++c) {
        // c / 2 picks the rotation and c % 2 the sign of u₃: c = 2 is the second rotation with
        // +u₃.
        const double* rotation = candidates[c / 2];
        const double sign = c % 2 == 0 ? 1.0 : -1.0;
        const double translation[3] = {sign * U[2][0], sign * U[2][1], sign * U[2][2]};
        int count = 0;
        for (std::size_t k = 0; k < normalised.size(); ++k)
            if (mask[k] && inFrontOfBoth(rotation, translation, normalised[k])) ++count;
        if (count <= inFront) continue;
        inFront = count;
        for (int k = 0; k < 9; ++k) R[k] = rotation[k];
        for (int k = 0; k < 3; ++k) t[k] = translation[k];
    }
}

PoseEstimate estimatePose(const std::vector<PointMatch>& normalised, const PoseSettings& settings) {
    PoseEstimate estimate;
    const std::size_t n = normalised.size();
    estimate.inlierMask.assign(n, 0);
    // The mask is already sized, so this return also leaves one zero entry per match.
    if (n < 5) return estimate;
    const double squaredThreshold = settings.threshold * settings.threshold;
    Essential best;
    SampleDraws draws;
    draws.population = n;
    draws.size = 5;
    draws.iterations = settings.iterations;
    draws.missChance = 1.0 - settings.confidence;
    draws.seed = settings.seed;
    const int bestInliers = drawSamples(draws, [&](const std::size_t* picked, int toBeat) {
        PointMatch sample[5];
        for (int k = 0; k < 5; ++k) sample[k] = normalised[picked[k]];
        Essential models[kMostEssentials];
        const int count = fivePointEssentials(sample, models);
        int most = -1;
        for (int m = 0; m < count; ++m) {
            // A model must beat both the count passed in and the best of this sample. With toBeat
            // 40 and counts 38, 45, 45, the second model is kept, the third only ties, and 45 is
            // returned. When none passes, best stays untouched and -1 is returned.
            const int bar = most > toBeat ? most : toBeat;
            const int inliers = countInliers(
                normalised, bar, [&](const PointMatch& match) { return isInlier(models[m], match, squaredThreshold); });
            if (inliers <= bar) continue;
            most = inliers;
            best = models[m];
        }
        return most;
    });
    if (bestInliers < 5) return estimate;
    estimate.found = true;
    estimate.E = best;
    // The same test and threshold as in the scoring, now recorded for each match. The mask must be
    // complete before recoverPose, which counts only the matches it marks.
    for (std::size_t k = 0; k < n; ++k)
        if (isInlier(best, normalised[k], squaredThreshold)) {
            estimate.inlierMask[k] = 1;
            ++estimate.inliers;
        }
    recoverPose(best, normalised, estimate.inlierMask, estimate.R, estimate.t, estimate.inFront);
    return estimate;
}

}  // namespace features
