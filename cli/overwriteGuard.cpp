// The picture commands' check that an existing output really is a picture of their kind.
#include "cli/overwriteGuard.h"

#include <fstream>

namespace features {

bool mayOverwrite(const std::string& path, const std::vector<std::string>& signatures) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    char start[16] = {};
    in.read(start, sizeof start);
    std::string head(start, static_cast<size_t>(in.gcount()));
    if (head.empty()) return true;
    for (const std::string& signature : signatures)
        if (head.compare(0, signature.size(), signature) == 0) return true;
    return false;
}

}  // namespace features
