// Reading ROC files, writing ROC and AUC files.
#include "engine/rocFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "imagelib/image.h"
#include "support/outputFile.h"

namespace {

// Parses a table of threshold, false rate and true rate into curve points, and formats such
// tables, or the area under a curve, for disk. readRocFile checks the header, then puts each
// non-blank line through parseThreeNumbers and isRate, and the first bad line ends the read with
// an empty curve. For output, rocFileText and aucFileText build the whole text in memory before
// writeResultFile opens the target.
const char kHeader[] = "Threshold\tFP Rate\tTP Rate";

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Exactly three numbers separated by blanks or tabs.
bool parseThreeNumbers(const std::string& line, double values[3]) {
    const char* p = line.c_str();
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        // strtod sets errno on a range error but never clears it, so an old ERANGE would refuse a
        // good number.
        errno = 0;
        values[k] = strtod(p, &end);
        if (end == p || errno == ERANGE) return false;
        p = end;
        // Without this check "1-2-3" would pass as 1, -2 and -3.
        if (k < 2 && *p != ' ' && *p != '\t') return false;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    return *p == '\0';
}

bool isRate(double value) { return value >= 0.0 && value <= 1.0; }  // false for NaN

}  // namespace

bool readRocFile(const std::string& path, std::vector<ROCPoint>& curve, std::string& problem) {
    curve.clear();
    std::ifstream in(path);
    if (!in) {
        problem = "couldn't open it";
        return false;
    }
    std::string line;
    // getline removes only the line feed, so a file with CR LF endings still has the "\r" here.
    if (!std::getline(in, line) || (line != kHeader && line != std::string(kHeader) + "\r")) {
        problem = "its first line is not the ROC header";
        return false;
    }
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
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
        // The threshold had to parse, but its value is dropped.
        ROCPoint point;
        point.falseRate = values[1];
        point.trueRate = values[2];
        curve.push_back(point);
    }
    if (curve.empty()) {
        problem = "it holds no point";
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
    // A double's longest "%lf" text is 317 characters, so three with two tabs and a newline take
    // at most 954, and length stays inside the buffer.
    char line[1024];
    for (size_t i = 0; i < curve.size() && i < thresholds.size(); ++i) {
        const int length =
            std::snprintf(line, sizeof line, "%lf\t%lf\t%lf\n", thresholds[i], curve[i].falseRate, curve[i].trueRate);
        text.append(line, static_cast<size_t>(length));
    }
    return text;
}

std::string aucFileText(const std::vector<ROCPoint>& curve) {
    char line[400];
    const int length = std::snprintf(line, sizeof line, "%lf\n", areaUnderCurve(curve));
    return std::string(line, static_cast<size_t>(length));
}

void saveRoc(const char* path, const std::vector<double>& thresholds, const std::vector<ROCPoint>& curve) {
    writeResultFile("saveRoc", path, rocFileText(thresholds, curve));
}

void saveAUC(const char* path, const std::vector<ROCPoint>& curve) {
    writeResultFile("saveAUC", path, aucFileText(curve));
}
