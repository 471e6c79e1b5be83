// Shared messages of the commands about their inputs and outputs.
#include "cli/commandInputs.h"

#include <cstdio>
#include <memory>

#include "support/fileIdentity.h"
#include "support/outputFile.h"

namespace features {

// Gives the commands shared ways to report a bad homography file or match type, to refuse output
// names and to write a set of files. The functions that return bool print one line when they
// return false, except that loadHomography appends it to the caller's string when one is given.
// outputsAreSafe writes nothing and writeOutputFiles does not repeat its checks, so a command
// calls it first.
bool loadHomography(const std::string& path, Homography& H, std::string* lines) {
    std::string problem;
    if (readHomographyFile(path, H, problem)) return true;
    const std::string reason = problem + "\n";
    if (lines != nullptr) {
        *lines += reason;
    } else {
        fputs(reason.c_str(), stdout);
    }
    return false;
}

const char* const kMatchingFailedLine = "matching failed, probably due to invalid match type\n";

int matchingFailed() {
    fputs(kMatchingFailedLine, stdout);
    return -1;
}

bool outputsAreSafe(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                    OneFileForTwoOutputs twice) {
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const std::string& output = outputs[k];
        if (output.empty()) continue;
        // Compares only with the outputs before this one, so a pair is looked at once. With
        // laterReplacesEarlier the condition is false from the start, while the two checks below
        // still run.
        for (std::size_t earlier = 0; earlier < k && twice == OneFileForTwoOutputs::refused; ++earlier) {
            if (!outputs[earlier].empty() && sameOutput(outputs[earlier], output)) {
                printf("%s is named for two outputs\n", output.c_str());
                return false;
            }
        }
        if (!isRegularOrAbsent(output)) {
            printf("won't write %s: it is not a regular file\n", output.c_str());
            return false;
        }
        for (const std::string& input : inputs) {
            if (!input.empty() && sameFile(output, input)) {
                printf("won't overwrite %s: it is also an input (%s)\n", output.c_str(), input.c_str());
                return false;
            }
        }
    }
    return true;
}

bool writeOutputFiles(const std::vector<OutputText>& files) {
    std::vector<std::unique_ptr<OutputFile>> outputs;
    for (const OutputText& text : files) {
        if (text.path.empty()) continue;
        outputs.push_back(std::make_unique<OutputFile>(text.path));
        OutputFile& file = *outputs.back();
        if (!file.open() || !file.write(text.bytes) || !file.finish()) {
            printf("couldn't write %s: %s\n", text.path.c_str(), file.reason().c_str());
            return false;
        }
    }
    // Reached only when the first loop has opened, written and finished every named file, so an
    // error while writing ends the call before anything is published.
    for (const std::unique_ptr<OutputFile>& file : outputs) {
        if (!file->publish()) {
            printf("couldn't write %s: %s\n", file->path().c_str(), file->reason().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace features
