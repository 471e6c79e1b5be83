// A matcher's keypoints and matches from the HDF5 files of localisation toolboxes: a features
// file with a group per image holding `keypoints` (N x 2), and a matches file with a group per
// pair holding `matches0` and, when given, `matching_scores0` (docs/file-formats.md).
#pragma once

#include <cstddef>
#include <string>

#include "engine/features/givenMatches.h"

namespace features {

// The most keypoints an image may have, and so the most matches of a pair.
constexpr std::size_t kMaxGivenKeypoints = std::size_t(1) << 26;

// Reads the keypoints of image0 and image1 (names as `{seq}/{image file}`) from featuresPath
// and their matches from matchesPath, from image 0 to image 1 whichever order the file holds
// them in. A matches path that is empty or names nothing, or a pair the file does not hold,
// gives hasMatches false. False with the one-line message "couldn't read HDF5 file F: ..." for
// a file that is missing (the features file), not regular, damaged or of another layout, for
// values out of range, and when the library's reading crashes or hangs: the files are read in
// a child process with bounded memory and time, never in this one.
bool readH5Matches(const std::string& featuresPath, const std::string& matchesPath, const std::string& image0,
                   const std::string& image1, GivenMatches& given, std::string& problem);

}  // namespace features
