// Reading a file whole into memory, for the parsers that scan text in one buffer.
#pragma once

#include <string>

// Replaces `contents` with the bytes of the file, or of a pipe or device until it ends; false
// (contents empty) when it cannot be opened or read, a folder for one.
bool readWholeFile(const std::string& path, std::string& contents);
