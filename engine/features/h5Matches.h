// A matcher's keypoints and matches from the HDF5 files of localisation toolboxes: a features
// file with a group per image holding `keypoints` (N x 2) and `descriptors` (D x N), and a
// matches file with a group per pair holding `matches0` and, when given, `matching_scores0`
// (docs/file-formats.md).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/features/givenMatches.h"

namespace features {

// The most keypoints an image may have, and so the most matches of a pair.
constexpr std::size_t kMaxGivenKeypoints = std::size_t(1) << 26;
// The longest descriptor, and the most descriptor values an image may have.
constexpr std::size_t kMaxDescriptorLength = 4096;
constexpr std::size_t kMaxDescriptorValues = std::size_t(1) << 27;
// The most bytes the reader of a batch sends back, whatever the number of pairs.
constexpr std::size_t kMaxBatchBytes = std::size_t(2) << 30;

// One pair to read: the images' names as `{seq}/{image file}`.
struct H5PairRequest {
    std::string image0, image1;
};

// Reads the keypoints of image0 and image1 from featuresPath and their matches from matchesPath,
// from image 0 to image 1 whichever order the file holds them in. A matches path that is empty
// or names nothing, or a pair the file does not hold, gives hasMatches false and both images'
// descriptors instead. False with the one-line message "couldn't read HDF5 file F: ..." for a
// file that is missing (the features file), not regular, damaged or of another layout, for
// values out of range, for descriptors missing where they are needed, and when the library's
// reading crashes or hangs: the files are read in a child process with bounded memory and time,
// never in this one.
bool readH5Matches(const std::string& featuresPath, const std::string& matchesPath, const std::string& image0,
                   const std::string& image1, GivenMatches& given, std::string& problem);

// Reads every pair as readH5Matches does, all in one child process, so that a whole dataset costs
// one start and no fork happens beside running threads: call it before they start. given and
// pairProblems get one entry per pair; a fault of one pair (a missing image, values out of range,
// matches not one to one) leaves its record empty and its message, worded as readH5Matches words
// it, in pairProblems and the others are read. False with the one-line message in problem, and
// every record empty, when a file cannot be opened or read at all, when the reading crashes or
// outlasts 60 s and 1 s per 100 pairs, or when the pairs come to more than kMaxBatchBytes.
bool readH5MatchesBatch(const std::string& featuresPath, const std::string& matchesPath,
                        const std::vector<H5PairRequest>& pairs, std::vector<GivenMatches>& given,
                        std::vector<std::string>& pairProblems, std::string& problem);

}  // namespace features
