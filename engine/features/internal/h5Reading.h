// The child's side of reading the HDF5 files: it opens both files with the library, reads what
// each pair needs and writes it to fd as the stream of internal/h5Stream.h. Run only in a child
// process (support/childReader.h): the library is not hardened against crafted files.
#pragma once

#include <string>
#include <vector>

#include "engine/features/h5Matches.h"

namespace features {

// For each pair in order: both images' keypoints from a features file of featuresBytes bytes,
// the pair's matches from the matches file under any of the group names the files use, and the
// images' descriptors when the matches file holds no group for the pair. An empty matchesPath:
// no matches file.
void sendH5Batch(int fd, const std::string& featuresPath, unsigned long long featuresBytes,
                 const std::string& matchesPath, unsigned long long matchesBytes,
                 const std::vector<H5PairRequest>& pairs);

}  // namespace features
