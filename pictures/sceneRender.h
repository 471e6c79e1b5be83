// Pictures of makeScene's scene: every pixel the mean of samples × samples rays, each taking the
// bilinear sample of the photo on the nearest plane it meets.
#pragma once

#include <vector>

#include "pictures/rgbImage.h"
#include "pictures/sceneGeometry.h"

namespace features {

// The background where a ray meets no plane.
constexpr uint8_t kSceneBackground = 0;

// The camera's view, width × height pixels, rendered on threadCount() threads; the same inputs
// give the same bytes on any number of threads.
RgbImage renderScene(const std::vector<ScenePlane>& planes, const std::vector<RgbImage>& photos,
                     const SceneCamera& camera, int width, int height, int samples);

}  // namespace features
