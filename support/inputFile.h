// Reading a file whole into memory, for the parsers that scan text in one buffer.
#pragma once

#include <cstddef>
#include <string>

namespace features {

// Replaces `contents` with the bytes of the file, or of a pipe or device until it ends; false
// (contents empty) when it cannot be opened or read, a folder for one.
bool readWholeFile(const std::string& path, std::string& contents);

// The same, saying why it failed; an input that is not a regular file (a pipe, a device) is read
// only up to `maxUnsizedBytes`, and refused as tooLarge beyond.
enum class WholeFileRead { ok, cannotOpen, cannotRead, tooLarge };
WholeFileRead readWholeInput(const std::string& path, std::string& contents, std::size_t maxUnsizedBytes);

// The bound the text readers put on an input that is not a regular file.
constexpr std::size_t kMaxUnsizedInputBytes = std::size_t(64) << 20;

}  // namespace features
