// Features of learned detectors as their evaluation scripts save them: one numpy .npz archive per
// image holding `keypoints` (N x 2 or more, x and y first, float) and `descriptors` (N x L, float
// or uint8), stored or deflate-compressed.
#pragma once

#include <cstddef>
#include <string>

#include "engine/features/feature.h"
#include "engine/features/npyArray.h"

namespace features {

struct NpzFeatures {
    NpyMatrix keypoints;
    NpyMatrix descriptors;
};

// The most features and descriptor values an archive may hold.
constexpr std::size_t kMaxNpzFeatures = std::size_t(1) << 24;
constexpr std::size_t kMaxNpzDescriptorValues = std::size_t(1) << 27;

// False with a one-line reason (without the file's name) when the file cannot be opened, is not a
// regular file, is larger than a feature file may be, is not a zip archive as numpy reads one
// (npzArchive.h), lacks either array, holds arrays of other shapes or types, x, y or descriptor
// values that are not finite, or more than the bounds above.
bool readNpzFeatures(const std::string& path, NpzFeatures& read, std::string& problem);

// The features in archive order, ids from 1, at the keypoints' positions rounded half away from
// zero, with their descriptors.
FeatureList npzFeatureList(const NpzFeatures& read);

}  // namespace features
