// Rendering makeScene's views by casting rays, in a fixed order with plain double arithmetic.
#include "pictures/sceneRender.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "support/threads.h"

namespace features {

namespace {

// The photo's bands at texture coordinates (s, t), between the four nearest texel centres; the
// texels at the border stand for everything beyond them.
void samplePhoto(const RgbImage& photo, double s, double t, double sum[3]) {
    const double x = std::min(std::max(s * photo.width - 0.5, 0.0), photo.width - 1.0);
    const double y = std::min(std::max(t * photo.height - 0.5, 0.0), photo.height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
    const double fx = x - x0, fy = y - y0;
    const uint8_t* a = photo.at(x0, y0);
    const uint8_t* b = photo.at(x1, y0);
    const uint8_t* c = photo.at(x0, y1);
    const uint8_t* d = photo.at(x1, y1);
    for (int band = 0; band < 3; ++band) {
        const double top = a[band] + fx * (b[band] - a[band]);
        const double bottom = c[band] + fx * (d[band] - c[band]);
        sum[band] += top + fy * (bottom - top);
    }
}

}  // namespace

RgbImage renderScene(const std::vector<ScenePlane>& planes, const std::vector<RgbImage>& photos,
                     const SceneCamera& camera, int width, int height, int samples) {
    RgbImage image(width, height);
    const double count = static_cast<double>(samples) * samples;
    // Rows on as many threads as there are: each pixel depends on nothing but its own rays, so
    // every thread count gives the same bytes.
    parallelFor(
        static_cast<std::size_t>(height), threadCount(),
        [&](std::size_t row) {
            const int y = static_cast<int>(row);
            for (int x = 0; x < width; ++x) {
                double sum[3] = {0.0, 0.0, 0.0};
                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i) {
                        // Sample points spread evenly over the pixel's square around its centre.
                        const double u = x + (i + 0.5) / samples - 0.5;
                        const double v = y + (j + 0.5) / samples - 0.5;
                        const SceneHit hit = castRay(planes, camera, u, v);
                        if (hit.plane < 0) {
                            for (double& band : sum) band += kSceneBackground;
                            continue;
                        }
                        samplePhoto(photos[planes[hit.plane].photo], hit.s, hit.t, sum);
                    }
                uint8_t* pixel = image.at(x, y);
                for (int band = 0; band < 3; ++band)
                    pixel[band] = static_cast<uint8_t>(std::floor(sum[band] / count + 0.5));
            }
        },
        false);
    return image;
}

}  // namespace features
