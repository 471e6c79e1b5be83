// What several commands say the same way: unreadable homographies, an unknown match type, and
// outputs that would destroy an input or cannot be a file.
#pragma once

#include <string>
#include <vector>

#include "engine/features/homography.h"

namespace features {

// Prints a one-line reason and returns false when the file cannot be opened or holds fewer than
// nine numbers; with lines given, the reason is added to them instead of printed.
bool loadHomography(const std::string& path, Homography& H, std::string* lines = nullptr);

// "matching failed, probably due to invalid match type" and a line break.
extern const char* const kMatchingFailedLine;
// Prints kMatchingFailedLine and returns -1.
int matchingFailed();

// Checked before anything is written, by every command that writes files: no two outputs may be
// one file (compared as files, not as spellings), every output must be a regular file or not
// exist yet, and none may be one of the inputs (the same file, also through a link). Empty names
// stand for outputs not asked for. Prints one line and returns false otherwise. roc and rocSIFT
// take one name for both their files, which then holds the later one alone.
enum class OneFileForTwoOutputs { refused, laterReplacesEarlier };
bool outputsAreSafe(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                    OneFileForTwoOutputs twice = OneFileForTwoOutputs::refused);

struct OutputText {
    std::string path;  // nothing is written when empty
    std::string bytes;
};
// Writes every file whole and replaces the targets only when all are complete; on failure prints
// "couldn't write PATH: reason" and returns false, every target as it was.
bool writeOutputFiles(const std::vector<OutputText>& files);

}  // namespace features
