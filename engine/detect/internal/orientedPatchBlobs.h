// Blobs for the oriented patches: extrema in position and scale of a band-pass response that,
// unlike the corner strength, peaks at the structure's own scale.
#pragma once

#include <vector>

#include "engine/detect/orientedPatches.h"
#include "engine/detect/scalePyramid.h"

namespace features {

// The blur (sigma, own pixels) of each of the first `levels` levels of a pyramid built with these
// settings from a photo that carries `photoSigma`: level 0 has the photo's and the base blur,
// every resampling adds its bilinear interpolation's (a variance of 1/6 source pixels on average)
// and the level's smoothing. It grows over the first levels toward a fixed value.
std::vector<double> levelBlurs(const PyramidSettings& settings, double photoSigma, int levels);

// The level minus itself smoothed by `halfKernel`, a plane of the level's size. With a kernel
// that is the level's own blur times a fixed factor, every level's band is the same multiple of
// the scale-normalised Laplacian, so sizes compare across levels.
void levelBandPass(const PyramidLevel& level, const std::vector<float>& halfKernel, std::vector<float>& band,
                   std::vector<float>& scratch);

// Pixels of level k's band plane at least `border` from the edge whose size is above the
// threshold and which beat, with the same sign, their 8 neighbours and the 3 x 3 nearest pixels
// of the levels next to k that have a band plane (bands[k - 1], bands[k + 1] when present and
// non-empty). Lines are dropped by the ratio of the principal curvatures (trace^2 / det of the
// band's Hessian at least (r + 1)^2 / r). Positions are refined by a quadratic fit as for corners,
// strength is the band's size. In scan order.
void findLevelBlobs(const ScalePyramid& pyramid, const std::vector<std::vector<float>>& bands, int k, float threshold,
                    int border, double edgeRatio, std::vector<CornerCandidate>& blobs);

// A parabola through the band's size at the blob's position on levels k - 1, k and k + 1
// (nearest pixels): the offset of its peak from k in levels, clipped to half a level; 0 when a
// neighbouring level is missing or there is no peak.
double blobScaleOffset(const ScalePyramid& pyramid, const std::vector<std::vector<float>>& bands,
                       const CornerCandidate& blob);

}  // namespace features
