// The keypoints and matches a matcher brings for one pair of pictures, as its own files give them.
#pragma once

#include <cstddef>
#include <vector>

namespace features {

struct GivenMatches {
    std::vector<double> keypoints0, keypoints1;  // x, y pairs, in the picture's pixels
    std::vector<long> matches;                   // per keypoint of image 0: index into keypoints1, or -1
    std::vector<double> confidence;              // per keypoint of image 0 when given, else empty
    bool hasMatches = false;                     // false: the files hold no matches for the pair

    // Only when !hasMatches, for matching the keypoints by them: N x D and M x D, a row per keypoint.
    std::size_t descriptorLength = 0;  // D
    std::vector<double> descriptors0, descriptors1;
};

}  // namespace features
