// The options of evaluate and mergeEvaluations, GNU style: "--name value" or "--name=value".
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"

namespace features {

struct EvaluationOptions {
    std::string dataset;
    std::vector<std::string> sources;  // as given; none for the request's default, harris
    std::string pairs;                 // a pair list instead of the sequences; empty for none
    MeasureSettings settings;
    std::vector<std::string> exclude;  // sequence names, as given
    bool excludeLarge = false;
    std::string csvPath, jsonPath, plotPath;
    std::string reportPath;  // a folder
    int threads = 1;
    long shardIndex = 0, shardCount = 1;
    bool help = false;
};

struct MergeOptions {
    std::string csvPath;
    std::vector<std::string> parts;
    std::string jsonPath, plotPath;
    std::string reportPath;  // a folder
    bool help = false;
};

// False with one line in `problem` for anything not understood.
bool parseEvaluationOptions(int argc, char** argv, EvaluationOptions& options, std::string& problem);
bool parseMergeOptions(int argc, char** argv, MergeOptions& options, std::string& problem);

// The help texts, naming the program as it was called.
std::string evaluateHelp(const char* program);
std::string mergeEvaluationsHelp(const char* program);

}  // namespace features
