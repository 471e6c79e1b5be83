// Keeps the picture commands from overwriting data: a forgotten argument would otherwise make an
// input file (a ROC or homography file, say) the name of the picture.
#pragma once

#include <string>
#include <vector>

namespace features {

// True when the file does not exist, is empty, or begins with one of the signatures.
bool mayOverwrite(const std::string& path, const std::vector<std::string>& signatures);

}  // namespace features
