// Reading and writing match files.
#include "engine/features/matchFile.h"

#include "support/extractedNumbers.h"
#include "support/inputFile.h"
#include "support/numberText.h"

namespace features {

namespace {

bool readMatches(const std::string& text, FeatureMatchList& matches) {
    ExtractedNumbers in(text.data(), text.size());
    long count = 0;
    if (!in.read(count) || count < 0) return false;
    // Grows as matches are read, so a count the file cannot back allocates nothing.
    for (long k = 0; k < count; ++k) {
        FeatureMatch match;
        if (!in.read(match.id1) || !in.read(match.id2) || !in.read(match.score)) return false;
        matches.push_back(match);
    }
    return true;
}

}  // namespace

bool readMatchFile(const std::string& path, FeatureMatchList& matches, std::string& problem) {
    matches.clear();
    std::string text;
    const bool read = readWholeInput(path, text, kMaxUnsizedInputBytes, kMaxMatchFileBytes, problem);
    if (!read && !inputOpens(path)) {
        problem = "couldn't open match file " + path;
        return false;
    }
    // What opens but cannot be read (a folder) reads as holding no numbers, as a stream reads it.
    if (!read || !readMatches(text, matches)) {
        matches.clear();
        problem = "couldn't read the matches of match file " + path;
        return false;
    }
    return true;
}

std::string matchFileText(const FeatureMatchList& matches, double threshold) {
    int count = 0;
    for (const FeatureMatch& match : matches) {
        if (match.score < threshold) ++count;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 32 + 16);
    appendInteger(text, count);
    text += '\n';
    char line[2 * kMaxIntegerChars + kMaxFixedChars + 3];
    for (const FeatureMatch& match : matches) {
        if (!(match.score < threshold)) continue;
        char* end = writeInteger(line, match.id1);
        *end++ = ' ';
        end = writeInteger(end, match.id2);
        *end++ = ' ';
        end = writeFixed6(end, match.score);
        *end++ = '\n';
        text.append(line, end);
    }
    return text;
}

}  // namespace features
