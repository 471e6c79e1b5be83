// The children's side of reading the HDF5 files: each opens one file with the library, reads what
// the pair needs and writes it to fd as the stream of internal/h5Stream.h. Run only in a child
// process (support/childReader.h): the library is not hardened against crafted files.
#pragma once

#include <string>

namespace features {

// The keypoints of both images from a features file of fileBytes bytes.
void sendH5Keypoints(int fd, const std::string& path, unsigned long long fileBytes, const std::string& image0,
                     const std::string& image1);

// The pair's matches from a matches file, under any of the group names the files use.
void sendH5Matches(int fd, const std::string& path, unsigned long long fileBytes, const std::string& image0,
                   const std::string& image1);

}  // namespace features
