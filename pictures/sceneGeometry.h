// The 3D scene makeScene renders: textured rectangles (two walls, a floor, a box) and cameras
// with known intrinsics and poses around them. World units are arbitrary; y points down, as in
// the cameras, whose x points right and z forward. Pixel (0, 0)'s centre is at (0, 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace features {

// The points origin + s·u + t·v for s, t in [0, 1); u and v are at right angles. The photo's
// texel (i, j) has its centre at s = (i + 0.5) / width, t = (j + 0.5) / height.
struct ScenePlane {
    double origin[3];
    double u[3];
    double v[3];
    int photo;  // index among the photos
};

// X_camera = R·X_world + t; pixel = K·X_camera divided by its third coordinate.
struct SceneCamera {
    double K[9];  // row-major
    double R[9];  // row-major
    double t[3];
};

// Back wall, left wall, floor and the box's front, left, right and top faces, in this order; the
// photos are given to them in turn, cycling.
std::vector<ScenePlane> scenePlanes(int photoCount);

// Views 1 ... views of width × height pixels (f = 0.9 · width, principal point at the picture's
// centre), turning around the box further and further, each also turned about its own axis a
// little more; the seed chooses the path.
std::vector<SceneCamera> sceneCameras(uint32_t seed, int views, int width, int height);

// The pose taking camera `from`'s coordinates to camera `to`'s: X_to = R·X_from + t.
void relativePose(const SceneCamera& from, const SceneCamera& to, double R[9], double t[3]);

// The world point in the camera's coordinates, and its pixel; false when it is not in front.
void toCamera(const SceneCamera& camera, const double world[3], double out[3]);
bool projectToPixel(const double K[9], const double point[3], double& x, double& y);

// The nearest plane the ray through pixel (x, y) meets, with the texture coordinates s and t of
// the point met; plane −1 when it meets none.
struct SceneHit {
    int plane = -1;
    double s = 0.0;
    double t = 0.0;
};
SceneHit castRay(const std::vector<ScenePlane>& planes, const SceneCamera& camera, double x, double y);

// The pair list of the pairs (1, k): names, K0, K1 (row-major), R (row-major) and t, every
// number written so that it reads back to the same double.
std::string scenePairsText(const std::vector<SceneCamera>& cameras, const std::vector<std::string>& names);

}  // namespace features
