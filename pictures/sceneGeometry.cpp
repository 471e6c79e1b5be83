// makeScene's planes and cameras, and the ray cast that renders them.
#include "pictures/sceneGeometry.h"

#include <cmath>
#include <cstdio>

#include "pictures/sequenceRandom.h"

namespace features {

namespace {

// Builds a fixed room with a box, places cameras on a seeded arc around it and traces rays from
// them to the planes. A camera's R and t take world points to its own axes, and K takes those to
// pixels; castRay runs the same chain backwards. The pair list is derived from the same cameras,
// so its poses describe exactly the views that are rendered from them.
constexpr double kFocalShare = 0.9;  // f = 0.9 · width

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales the vector in place to length 1; it must not be zero, as the length is a divisor.
void normalize(double* a) {
    const double length = std::sqrt(dot(a, a));
    for (int k = 0; k < 3; ++k) a[k] /= length;
}

void appendNumbers(std::string& text, const double* values, int count) {
    // 17 significant digits are enough to restore any double. The longest such number takes 24
    // characters, so with the space and the terminator it fits in 32.
    char buffer[32];
    for (int k = 0; k < count; ++k) {
        std::snprintf(buffer, sizeof buffer, " %.17g", values[k]);
        text += buffer;
    }
}

}  // namespace

std::vector<ScenePlane> scenePlanes(int photoCount) {
    // A room 6 wide, 3.5 high and 6.5 deep, open on the right, with a unit box on its floor.
    std::vector<ScenePlane> planes = {
        {{-3, -2.5, 5.5}, {6, 0, 0}, {0, 3.5, 0}, 0},   // back wall
        {{-3, -2.5, -1}, {0, 0, 6.5}, {0, 3.5, 0}, 0},  // left wall
        {{-3, 1, 5.5}, {6, 0, 0}, {0, 0, -6.5}, 0},     // floor
        {{-0.5, 0, 2.5}, {1, 0, 0}, {0, 1, 0}, 0},      // box front
        {{-0.5, 0, 3.5}, {0, 0, -1}, {0, 1, 0}, 0},     // box left
        {{0.5, 0, 2.5}, {0, 0, 1}, {0, 1, 0}, 0},       // box right
        {{-0.5, 0, 3.5}, {1, 0, 0}, {0, 0, -1}, 0},     // box top
    };
    // With 3 photos the seven planes get 0, 1, 2, 0, 1, 2, 0. photoCount must be positive, since
    // it is the divisor.
    for (std::size_t k = 0; k < planes.size(); ++k) planes[k].photo = static_cast<int>(k % photoCount);
    return planes;
}

std::vector<SceneCamera> sceneCameras(uint32_t seed, int views, int width, int height) {
    SequenceRandom random(seed);
    const double target[3] = {0.0, 0.4, 3.2};
    // All draws are made before the loop, so the number of views changes how closely they are
    // spaced on the path, not the path itself.
    const double radius = random.uniform(3.0, 3.4);
    const double firstAngle = random.uniform(-0.15, 0.15);
    const double sweep = (random.uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0) * random.uniform(0.45, 0.65);
    const double elevation = random.uniform(0.25, 0.35);
    const double lift = random.uniform(-0.1, 0.1);
    const double roll = (random.uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0) * random.uniform(0.1, 0.25);
    const double f = kFocalShare * width;
    std::vector<SceneCamera> cameras;
    for (int k = 0; k < views; ++k) {
        // Runs from 0 at the first view to 1 at the last: 0, 0.25, 0.5, 0.75, 1 for five views. A
        // single view would divide by zero, so it takes the start of the path.
        const double share = views == 1 ? 0.0 : static_cast<double>(k) / (views - 1);
        const double angle = firstAngle + share * sweep;
        const double up = elevation + share * lift;
        // The centre lies at distance radius from the target. y points down, so subtracting the
        // sine raises the camera above it.
        const double centre[3] = {target[0] + radius * std::cos(up) * std::sin(angle),
                                  target[1] - radius * std::sin(up),
                                  target[2] - radius * std::cos(up) * std::cos(angle)};
        double forward[3] = {target[0] - centre[0], target[1] - centre[1], target[2] - centre[2]};
        normalize(forward);
        const double down[3] = {0, 1, 0};
        double right[3], below[3];
        // The elevation stays between 0.15 and 0.45 radians, so forward is never parallel to down
        // and this product is never zero. The next product, of two perpendicular unit vectors,
        // already has length 1 and needs no scaling.
        cross(down, forward, right);
        normalize(right);
        cross(forward, right, below);
        const double turn = share * roll;
        const double c = std::cos(turn), s = std::sin(turn);
        SceneCamera camera = {{f, 0, (width - 1) / 2.0, 0, f, (height - 1) / 2.0, 0, 0, 1}, {}, {}};
        for (int j = 0; j < 3; ++j) {
            // The rows of R are the camera's axes in world coordinates. The first two are turned
            // about forward by the view's share of the roll, so the first view has none.
            camera.R[j] = c * right[j] + s * below[j];
            camera.R[3 + j] = -s * right[j] + c * below[j];
            camera.R[6 + j] = forward[j];
        }
        // t = -R · centre, which puts the camera's centre at the origin of its own coordinates.
        for (int row = 0; row < 3; ++row) camera.t[row] = -dot(&camera.R[3 * row], centre);
        cameras.push_back(camera);
    }
    return cameras;
}

void relativePose(const SceneCamera& from, const SceneCamera& to, double R[9], double t[3]) {
    // R = R_to · R_fromᵀ, t = t_to − R · t_from.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R[3 * i + j] = dot(&to.R[3 * i], &from.R[3 * j]);
    // Needs the finished R from the loop above.
    for (int i = 0; i < 3; ++i) t[i] = to.t[i] - dot(&R[3 * i], from.t);
}

void toCamera(const SceneCamera& camera, const double world[3], double out[3]) {
    for (int row = 0; row < 3; ++row) out[row] = dot(&camera.R[3 * row], world) + camera.t[row];
}

bool projectToPixel(const double K[9], const double point[3], double& x, double& y) {
    // Rejects points in the camera's plane or behind it, and a NaN depth, before the division; x
    // and y are then left untouched.
    if (!(point[2] > 0.0)) return false;
    const double w = dot(&K[6], point);
    x = dot(&K[0], point) / w;
    y = dot(&K[3], point) / w;
    return true;
}

SceneHit castRay(const std::vector<ScenePlane>& planes, const SceneCamera& camera, double x, double y) {
    // The ray from the camera's centre through the pixel, in world coordinates.
    const double* K = camera.K;
    // Undoes K from the bottom row up, skew included, for a K whose last row is 0 0 1. With K[0] =
    // 576, K[2] = 319.5 and no skew, x = 607.5 gives 288 / 576 = 0.5.
    const double inCamera[3] = {(x - K[2] - K[1] * (y - K[5]) / K[4]) / K[0], (y - K[5]) / K[4], 1.0};
    double direction[3], centre[3];
    for (int j = 0; j < 3; ++j) {
        // R is a rotation, so its transpose undoes it: the columns are used here, and the centre
        // is -Rᵀ · t.
        direction[j] = camera.R[j] * inCamera[0] + camera.R[3 + j] * inCamera[1] + camera.R[6 + j] * inCamera[2];
        centre[j] = -(camera.R[j] * camera.t[0] + camera.R[3 + j] * camera.t[1] + camera.R[6 + j] * camera.t[2]);
    }
    SceneHit hit;
    double nearest = INFINITY;
    for (std::size_t k = 0; k < planes.size(); ++k) {
        const ScenePlane& plane = planes[k];
        double normal[3];
        cross(plane.u, plane.v, normal);
        const double facing = dot(normal, direction);
        // The ray runs parallel to the plane, and the division below would have no finite result.
        if (facing == 0.0) continue;
        const double toOrigin[3] = {plane.origin[0] - centre[0], plane.origin[1] - centre[1],
                                    plane.origin[2] - centre[2]};
        const double distance = dot(normal, toOrigin) / facing;
        // Skips planes behind the camera and those no nearer than the best so far; at equal
        // distance the earlier plane stays. Distances are in lengths of direction, which is the
        // same for every plane, so they compare without normalizing it.
        if (!(distance > 0.0) || !(distance < nearest)) continue;
        const double offset[3] = {centre[0] + distance * direction[0] - plane.origin[0],
                                  centre[1] + distance * direction[1] - plane.origin[1],
                                  centre[2] + distance * direction[2] - plane.origin[2]};
        // Projecting on each side separately is right only because u and v are perpendicular. For
        // u = (6, 0, 0) and an offset of 1.5 along x, s = 9 / 36 = 0.25.
        const double s = dot(offset, plane.u) / dot(plane.u, plane.u);
        const double t = dot(offset, plane.v) / dot(plane.v, plane.v);
        if (!(s >= 0.0 && s < 1.0 && t >= 0.0 && t < 1.0)) continue;
        // Set only after the bounds test, so that a plane met outside its rectangle does not hide
        // one farther away.
        nearest = distance;
        hit.plane = static_cast<int>(k);
        hit.s = s;
        hit.t = t;
    }
    return hit;
}

std::string scenePairsText(const std::vector<SceneCamera>& cameras, const std::vector<std::string>& names) {
    std::string text =
        "# name0 name1 K0 K1 R t: row-major intrinsics of both pictures and the pose with X1 = R X0 + t\n";
    // Starts at the second camera, as each pair joins the first view to a later one; names needs
    // an entry for every camera. With fewer than two cameras only the heading is returned.
    for (std::size_t k = 1; k < cameras.size(); ++k) {
        double R[9], t[3];
        relativePose(cameras[0], cameras[k], R, t);
        text += names[0] + " " + names[k];
        appendNumbers(text, cameras[0].K, 9);
        appendNumbers(text, cameras[k].K, 9);
        appendNumbers(text, R, 9);
        appendNumbers(text, t, 3);
        text += '\n';
    }
    return text;
}

}  // namespace features
