// Reading ROC files, writing ROC and AUC files.
#include "engine/features/rocFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imagelib/image.h"
#include "support/inputFile.h"
#include "support/numberText.h"
#include "support/outputFile.h"

namespace features {

namespace {

const char kHeader[] = "Threshold\tFP Rate\tTP Rate";

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Exactly three numbers separated by blanks or tabs.
bool parseThreeNumbers(const std::string& line, double values[3]) {
    const char* p = line.c_str();
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        errno = 0;
        values[k] = strtod(p, &end);
        if (end == p || errno == ERANGE) return false;
        p = end;
        if (k < 2 && *p != ' ' && *p != '\t') return false;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == '\0';
}

// A rate is a fraction, or not a number where roc divided 0 by 0 (no correct or no incorrect
// matches); infinities and values outside 0..1 are never written.
bool isRate(double value) { return std::isnan(value) || (value >= 0.0 && value <= 1.0); }

// Larger than any file roc writes (102 lines of three numbers); a larger input is not a ROC file,
// and a device or pipe that never ends is not read without bound.
constexpr std::size_t kMostRocFileBytes = 1 << 20;

bool isFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool readRocFile(const std::string& path, std::vector<ROCPoint>& curve, std::string& problem) {
    curve.clear();
    std::string text;
    std::string why;
    if (!readWholeInput(path, text, kMostRocFileBytes, kMostRocFileBytes, why)) {
        const std::string tooLarge = path + " is too large";
        if (!inputOpens(path)) {
            problem = "couldn't open it";
            return false;
        }
        if (why == tooLarge) {
            problem = "it is larger than a ROC file can be";
            return false;
        }
        // A folder opens and reads as empty, as a stream reads it.
        if (!isFolder(path)) {
            problem = "it could not be read to its end (a pipe may be silent for at most 3 seconds)";
            return false;
        }
        text.clear();
    }
    // Every line roc writes ends with a line end: without one the file was cut short.
    if (!text.empty() && text.back() != '\n') {
        problem = "its last line is incomplete";
        return false;
    }
    size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lineNumber == 1) {
            if (line == kHeader) continue;
            problem = "its first line is not the ROC header";
            return false;
        }
        if (isBlank(line)) continue;
        double values[3];
        if (!parseThreeNumbers(line, values)) {
            problem = "line " + std::to_string(lineNumber) + " is not three numbers";
            curve.clear();
            return false;
        }
        if (!isRate(values[1]) || !isRate(values[2])) {
            problem = "line " + std::to_string(lineNumber) + " has a rate outside 0 to 1";
            curve.clear();
            return false;
        }
        ROCPoint point;
        point.falseRate = values[1];
        point.trueRate = values[2];
        curve.push_back(point);
    }
    if (lineNumber == 0) {
        problem = "its first line is not the ROC header";
        return false;
    }
    if (curve.size() != kRocPointCount) {
        problem = "it holds " + std::to_string(curve.size()) + " points, not the " + std::to_string(kRocPointCount) +
                  " that roc writes";
        curve.clear();
        return false;
    }
    return true;
}

namespace {

// Raises the writer's error: "could not open" when the file cannot be started, "error closing
// file" when it cannot be completed, with the file and the system's reason.
void writeResultFile(const char* operation, const char* path, const std::string& text) {
    OutputFile file(path);
    if (!file.open()) throw CError((std::string(operation) + ": could not open " + path).c_str());
    if (!file.write(text) || !file.commit())
        throw CError((std::string(operation) + ": error closing file " + path + ": " + file.reason()).c_str());
}

}  // namespace

std::string rocFileText(const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve) {
    std::string text = "Threshold\tFP Rate\tTP Rate\n";
    char line[3 * kMaxFixedChars + 3];
    for (size_t i = 0; i < curve.size() && i < thresholds.size(); ++i) {
        char* end = writeFixed6(line, thresholds[i]);
        *end++ = '\t';
        end = writeFixed6(end, curve[i].falseRate);
        *end++ = '\t';
        end = writeFixed6(end, curve[i].trueRate);
        *end++ = '\n';
        text.append(line, end);
    }
    return text;
}

std::string aucFileText(const std::vector<ROCPoint>& curve) {
    char line[kMaxFixedChars + 1];
    char* end = writeFixed6(line, areaUnderCurve(curve));
    *end++ = '\n';
    return std::string(line, end);
}

void saveRoc(const char* path, const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve) {
    writeResultFile("saveRoc", path, rocFileText(thresholds, curve));
}

void saveAUC(const char* path, const std::vector<ROCPoint>& curve) {
    writeResultFile("saveAUC", path, aucFileText(curve));
}

}  // namespace features
