#include "cli/matchFileReader.h"

#include <fstream>

MatchFileRead readMatchFile(const std::string& path, FeatureMatchList& matches) {
    matches.clear();
    std::ifstream in(path);
    if (!in) return MatchFileRead::cannotOpen;
    long count = 0;
    if (!(in >> count) || count < 0) return MatchFileRead::malformed;
    // Grows as matches are read, so a count the file cannot back allocates nothing.
    for (long k = 0; k < count; ++k) {
        FeatureMatch match;
        if (!(in >> match.id1 >> match.id2 >> match.score)) {
            matches.clear();
            return MatchFileRead::malformed;
        }
        matches.push_back(match);
    }
    return MatchFileRead::ok;
}
