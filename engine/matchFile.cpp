// Reading and writing match files.
#include "engine/matchFile.h"

#include <cstdio>
#include <fstream>

// Turns match files into lists and back: a count first, then id1, id2 and score for each match.
// Reading empties the list at the start and again on a malformed entry, so a failed read leaves no
// partial result.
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

// The count precedes the matches, so one pass counts and a second writes, both with the same
// strict test; a score equal to the threshold, or NaN, is left out.
std::string matchFileText(const FeatureMatchList& matches, double threshold) {
    int count = 0;
    for (const FeatureMatch& match : matches) {
        if (match.score < threshold) ++count;
    }
    std::string text = std::to_string(count) + "\n";
    // The largest double prints 309 digits before the point, so two ids and a score still fit.
    char line[400];
    for (const FeatureMatch& match : matches) {
        if (!(match.score < threshold)) continue;
        const int length = std::snprintf(line, sizeof line, "%d %d %lf\n", match.id1, match.id2, match.score);
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}
