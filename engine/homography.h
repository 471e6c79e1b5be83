// Reads the homography file: nine numbers separated by whitespace, row by row; line breaks carry
// no meaning and anything after the ninth number is ignored.
#pragma once

#include <iosfwd>
#include <string>

#include "engine/evaluation.h"

enum class HomographyRead { ok, cannotOpen, tooFewNumbers };

// On tooFewNumbers H is left as it was.
HomographyRead readHomography(std::istream& in, Homography& H);
HomographyRead readHomographyFile(const std::string& path, Homography& H);
