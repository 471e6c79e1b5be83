// The readers take file names, so every fuzz input is first written to a scratch file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A private scratch folder for this process, made on first use.
const std::string& scratchDir();

// Writes the bytes to scratchDir()/name and returns the full path.
std::string writeScratch(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzz
