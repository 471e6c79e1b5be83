// Features of learned detectors as their evaluation scripts save them: one numpy .npz archive per
// image holding `keypoints` (N x 2 or more, x and y first, float) and `descriptors` (N x L, float
// or uint8), stored or deflate-compressed.
#pragma once

#include <string>

#include "engine/features/feature.h"
#include "engine/features/npyArray.h"

namespace features {

struct NpzFeatures {
    NpyMatrix keypoints;
    NpyMatrix descriptors;
};

// False with a one-line reason (without the file's name) when the file cannot be opened, is not a
// regular file, is larger than a feature file may be, is not a zip archive, lacks either array,
// holds arrays of other shapes or types, or values that are not finite.
bool readNpzFeatures(const std::string& path, NpzFeatures& read, std::string& problem);

// The features in archive order, ids from 1, at the keypoints' positions rounded half away from
// zero, with their descriptors.
FeatureList npzFeatureList(const NpzFeatures& read);

}  // namespace features
