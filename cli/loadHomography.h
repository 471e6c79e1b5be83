// Reads a homography file for a command, saying why when it cannot.
#pragma once

#include <string>

#include "engine/evaluation.h"

// Prints a one-line reason and returns false when the file cannot be opened or holds fewer than
// nine numbers.
bool loadHomography(const std::string& path, Homography& H);
