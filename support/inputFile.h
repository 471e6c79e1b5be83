// Reading a file whole into memory, for the parsers that scan text in one buffer.
#pragma once

#include <cstddef>
#include <string>

namespace features {

// Replaces `contents` with the bytes of the file, or of a pipe or device until it ends; false
// (contents empty, `problem` saying why) when it cannot be opened or read, a folder for one.
bool readWholeFile(const std::string& path, std::string& contents, std::string& problem);

// The same within bounds: an input that is not a regular file (a pipe, a device) is read only up
// to `maxUnsizedBytes`, and refused beyond; a regular file larger than `maxFileBytes` is refused
// without reading it. Opening never waits for a pipe's writer, and a pipe that gives nothing
// within a few seconds cannot be read. `problem`: "couldn't open PATH", "couldn't read PATH" or
// "PATH is too large".
bool readWholeInput(const std::string& path, std::string& contents, std::size_t maxUnsizedBytes,
                    std::size_t maxFileBytes, std::string& problem);

// Whether path opens for reading, without waiting for a pipe's writer: tells a file that cannot be
// opened from one that opens but cannot be read, for readers that word the two apart.
bool inputOpens(const std::string& path);

// The bound the text readers put on an input that is not a regular file.
constexpr std::size_t kMaxUnsizedInputBytes = std::size_t(64) << 20;
// The bounds on regular files, by what each format can sensibly hold: a homography is nine
// numbers, a match file a few numbers per feature, a feature or key file some thousand values per
// feature for millions of features.
constexpr std::size_t kMaxHomographyFileBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxMatchFileBytes = std::size_t(256) << 20;
constexpr std::size_t kMaxFeatureFileBytes = std::size_t(1) << 30;

}  // namespace features
