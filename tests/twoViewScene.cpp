// Synthetic two-view scenes from a small fixed generator.
#include "tests/twoViewScene.h"

#include <cmath>

namespace testutil {

using features::PointMatch;

namespace {

// Every draw advances the one state, so the order of calls fixes the scene: an added, dropped or
// moved draw changes all values after it.
struct Generator {
    std::uint64_t state;
    double uniform() {  // [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits over 2^53 fit a double exactly, so the result stays below 1.
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double gaussian() {
        // Taking u from 1 minus the draw puts it in (0, 1], which keeps log away from 0.
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

// Builds the row-major matrix from axis and angle; the axis must have length 1, or R is no
// rotation.
void rotation(const double axis[3], double angle, double R[9]) {
    const double c = std::cos(angle), s = std::sin(angle), C = 1.0 - c;
    const double x = axis[0], y = axis[1], z = axis[2];
    const double r[9] = {c + x * x * C,     x * y * C - z * s, x * z * C + y * s, y * x * C + z * s, c + y * y * C,
                         y * z * C - x * s, z * x * C - y * s, z * y * C + x * s, c + z * z * C};
    for (int k = 0; k < 9; ++k) R[k] = r[k];
}

// Scaling three gaussians to length 1 favours no direction; a nearly zero vector is drawn again,
// as dividing by its length would be unstable.
void unitVector(Generator& g, double v[3]) {
    double n = 0.0;
    do {
        for (int k = 0; k < 3; ++k) v[k] = g.gaussian();
        n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    } while (!(n > 1e-6));
    for (int k = 0; k < 3; ++k) v[k] /= n;
}

}  // namespace

TwoViewScene makeTwoViewScene(std::uint64_t seed, const SceneShape& shape) {
    Generator g{seed * 0x9e3779b97f4a7c15ull + 1};
    TwoViewScene scene;
    const double width = 640.0, height = 480.0;
    const double f0 = g.between(400.0, 700.0), f1 = g.between(400.0, 700.0);
    const double K0[9] = {f0, 0.0, width / 2 + g.between(-10, 10), 0.0, f0 * 1.01, height / 2, 0.0, 0.0, 1.0};
    const double K1[9] = {f1, 0.0, width / 2, 0.0, f1, height / 2 + g.between(-10, 10), 0.0, 0.0, 1.0};
    for (int k = 0; k < 9; ++k) {
        scene.K0[k] = K0[k];
        scene.K1[k] = K1[k];
    }
    double axis[3];
    unitVector(g, axis);
    rotation(axis, shape.turnDegrees * 3.141592653589793 / 180.0, scene.truth.R);
    unitVector(g, scene.truth.t);
    double normal[3];
    unitVector(g, normal);
    if (normal[2] < 0.0)
        for (double& v : normal) v = -v;
    // With z now at least 1.5 and x and y within 1, the depth division below stays positive for
    // every pixel of the first image.
    normal[2] += 1.5;  // a plane facing the first camera, no more than oblique
    const double* R = scene.truth.R;
    const double* t = scene.truth.t;
    int attempts = 0;
    // The cap ends the loop when few points are visible to both cameras: 200 matches allow 20000
    // tries, and the scene may come back with fewer.
    while (static_cast<int>(scene.pixels.size()) < shape.matches && attempts++ < 100 * shape.matches) {
        const double u = g.between(0.0, width), v = g.between(0.0, height);
        const double x = (u - K0[2]) / K0[0], y = (v - K0[5]) / K0[4];
        double depth = g.between(3.0, 8.0);
        // Solves normal · X = 5 * normal[2] along the pixel's ray; x = y = 0 gives depth 5. The
        // random depth is drawn even so.
        if (shape.planar) depth = 5.0 * normal[2] / (normal[0] * x + normal[1] * y + normal[2]);  // through (0, 0, 5)
        if (!(depth > 0.5) || depth > 50.0) continue;
        const double X[3] = {x * depth, y * depth, depth};
        const double Y[3] = {R[0] * X[0] + R[1] * X[1] + R[2] * X[2] + t[0],
                             R[3] * X[0] + R[4] * X[1] + R[5] * X[2] + t[1],
                             R[6] * X[0] + R[7] * X[1] + R[8] * X[2] + t[2]};
        if (!(Y[2] > 0.5)) continue;
        double u1 = K1[0] * Y[0] / Y[2] + K1[2], v1 = K1[4] * Y[1] / Y[2] + K1[5];
        if (u1 < 0.0 || u1 >= width || v1 < 0.0 || v1 >= height) continue;
        // A share of 0 marks none and 1 marks all, since the draw lies in [0, 1).
        const bool wrong = g.uniform() < shape.outlierShare;
        if (wrong) {
            u1 = g.between(0.0, width);
            v1 = g.between(0.0, height);
        } else if (shape.noisePixels > 0.0) {
            // Noise comes after the bounds check, so a position may end slightly outside the
            // image.
            u1 += shape.noisePixels * g.gaussian();
            v1 += shape.noisePixels * g.gaussian();
        }
        double u0 = u, v0 = v;
        if (!wrong && shape.noisePixels > 0.0) {
            u0 += shape.noisePixels * g.gaussian();
            v0 += shape.noisePixels * g.gaussian();
        }
        scene.pixels.push_back(PointMatch{u0, v0, u1, v1});
        scene.wrong.push_back(wrong ? 1 : 0);
    }
    return scene;
}

}  // namespace testutil
