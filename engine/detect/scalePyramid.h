// A gray-scale pyramid with a fixed ratio between levels, each level smoothed by the same amount
// in its own pixels, and the mapping of positions between levels.
#pragma once

#include <cstddef>
#include <vector>

namespace features {

struct PyramidLevel {
    int width = 0;
    int height = 0;
    double scale = 1.0;        // level-0 pixels per pixel of this level
    std::vector<float> plane;  // smoothed gray values, 0 to 255, rows top first, width per row
    float at(int x, int y) const { return plane[static_cast<std::size_t>(y) * width + x]; }
};

struct ScalePyramid {
    double ratio = 1.0;  // size of a level over the next one
    std::vector<PyramidLevel> levels;
};

struct PyramidSettings {
    double ratio = 1.189207115002721;  // 2^(1/4)
    double levelSigma = 1.0;           // smoothing of each resampled level, its own pixels
    double baseSigma = 2.0;            // smoothing of level 0, on top of the photo's own blur
    int smallestSide = 8;              // no level has a side shorter than this
};

// Level 0 is the gray plane smoothed by baseSigma; level k + 1 is level k resampled bilinearly
// about the image centre by 1 / ratio (sides floor(side / ratio)) and smoothed by levelSigma.
// gray holds width * height values; an empty pyramid when a side is below smallestSide.
void buildScalePyramid(const float* gray, int width, int height, const PyramidSettings& settings,
                       ScalePyramid& pyramid);

// A position (pixel centres at integers) on level `from` as a position on level `to`. Levels
// share their centre, so the map is a pure scaling about it.
void mapPosition(const ScalePyramid& pyramid, int from, double x, double y, int to, double& toX, double& toY);

// The half kernel (centre tap first) of a normalised Gaussian cut at three sigmas.
std::vector<float> gaussianHalfKernel(double sigma);

// Separable smoothing with a symmetric half kernel, edges replicated. Each tap pair is added
// before it is weighed, so a mirrored plane gives the mirrored result bit for bit.
// src and dst may be the same plane; scratch is resized as needed.
void smoothPlane(const float* src, int width, int height, const std::vector<float>& halfKernel, float* dst,
                 std::vector<float>& scratch);

}  // namespace features
