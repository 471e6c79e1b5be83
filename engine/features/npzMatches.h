// A matcher's matches for one image pair as its scripts save them with np.savez or
// np.savez_compressed: either a sparse matcher's keypoints0 (N x 2), keypoints1 (M x 2), matches
// (N integers, an index into keypoints1 or -1) and optionally match_confidence (N), or a dense
// matcher's mkpts0 and mkpts1 (K x 2, row i matched to row i) and optionally mconf (K).
#pragma once

#include <cstddef>
#include <string>

#include "engine/features/givenMatches.h"

namespace features {

// The most keypoints an archive may give either image.
constexpr std::size_t kMaxArchiveKeypoints = std::size_t(1) << 24;

// Fills `read` from the archive at `path`. False with the one line "couldn't load match archive
// PATH: reason" when the file is not a numpy archive as numpy reads one (npzArchive.h), holds both
// layouts or neither, lacks an array of its layout, or holds one of another type or shape (float
// positions of at least two columns, x and y first, of which only x and y are read; integer
// matches and float confidences of one dimension), lengths that disagree, positions or
// confidences that are not finite, an index that is neither -1 nor one of keypoints1 or one of
// keypoints1 matched twice (sparse layout), or more keypoints than kMaxArchiveKeypoints.
bool readNpzMatches(const std::string& path, GivenMatches& read, std::string& problem);

}  // namespace features
