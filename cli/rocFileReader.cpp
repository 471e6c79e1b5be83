/*
 * Reads a tab-separated ROC text file into a list of points, checking it strictly. The header must
 * match, then each line that isn't blank must hold three numbers, of which the last two are rates
 * from 0 to 1. On failure the curve is left empty and the problem text gives the reason.
 */
#include "cli/rocFileReader.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

const char kHeader[] = "Threshold\tFP Rate\tTP Rate";

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Exactly three numbers separated by blanks or tabs.
bool parseThreeNumbers(const std::string& line, double values[3]) {
    const char* p = line.c_str();
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        errno = 0;
        values[k] = strtod(p, &end);
        // ERANGE turns away numbers too large or too small for a double.
        if (end == p || errno == ERANGE) return false;
        p = end;
        // strtod skips leading blanks, so several separators in a row are fine, but "0.5,0.2"
        // fails here at the comma.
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
    if (!std::getline(in, line) || (line != kHeader && line != std::string(kHeader) + "\r")) {
        problem = "its first line is not the ROC header";
        return false;
    }
    int lineNumber = 1;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the file.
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
        // The threshold, values[0], has to be a number but is neither range-checked nor stored.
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
