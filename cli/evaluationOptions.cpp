// Option parsing and help texts of evaluate and mergeEvaluations.
#include "cli/evaluationOptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/evaluate/featureSources.h"
#include "support/threads.h"

namespace features {

namespace {

const char* const kEvaluateHelpText =
    "usage: PROGRAM evaluate DATASET [options]\n"
    "Evaluates every sequence at or below DATASET (Oxford layout img1.ppm, H1to2p, ...; HPatches\n"
    "layout 1.ppm, H_1_2, ...) and prints per sequence and overall means.\n"
    "  --features SOURCE   DETECTORS, features:PATTERN, keys:PATTERN or npz:PATTERN (numpy\n"
    "                      archives of keypoints and descriptors); may be repeated\n"
    "                      (default harris). PATTERN names files with {dir} (sequence folder),\n"
    "                      {seq} (sequence name) and {n} (image number)\n"
    "  --match-type T      1 nearest neighbour, 2 ratio test (default 2)\n"
    "  --ratio R           a ratio-test match counts for the matching score below R (default 0.8)\n"
    "  --radius E          correctness radius in pixels (default 5)\n"
    "  --integer-positions measure at whole pixels, as the commands judge matches, instead of at\n"
    "                      the precision each source has (SIFT keys, npz archives, oriented patches)\n"
    "  --ransac-iterations N  homography estimation: samples drawn at most (default 2000)\n"
    "  --ransac-threshold P   homography estimation: inlier distance in pixels (default 3)\n"
    "  --csv FILE          one row per source, sequence and view\n"
    "  --json FILE         the rows and the summaries\n"
    "  --plot FILE.svg     repeatability, matching score, MMA and homography accuracy as a figure\n"
    "  --report DIR        a folder with index.html: tables, figures, thumbnails, match pictures\n"
    "  --threads N         worker threads (default FEATURES_THREADS, else all processors)\n"
    "  --shard K/N         only the sequences whose position in the sorted list is K modulo N\n"
    "  --help              this text\n";

// The usage lines name the program as it was called.
std::string namingProgram(std::string text, const char* program) {
    const std::string placeholder = "PROGRAM";
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), program);
        at += std::char_traits<char>::length(program);
    }
    return text;
}

}  // namespace

std::string evaluateHelp(const char* program) {
    // The detectors are listed from the table, so a new one shows up here by itself.
    std::string names;
    for (const BuiltInDetector& detector : builtInDetectors())
        names += std::string(names.empty() ? "" : ", ") + detector.name;
    std::string text = kEvaluateHelpText;
    text.replace(text.find("DETECTORS"), 9, names);
    return namingProgram(text, program);
}

std::string mergeEvaluationsHelp(const char* program) {
    return namingProgram(
        "usage: PROGRAM mergeEvaluations OUT.csv PART.csv ... [options]\n"
        "Merges the CSV files of evaluate --shard runs into the single run's outputs.\n"
        "  --json FILE         the rows and the summaries\n"
        "  --plot FILE.svg     the figure\n"
        "  --report DIR        a folder with index.html: tables and figures\n"
        "  --help              this text\n",
        program);
}

namespace {

bool parseWhole(const std::string& text, long& value) {
    if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

bool parseNumber(const std::string& text, double& value) {
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.' || text[0] == '-')) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Walks "--name value" and "--name=value" options; anything else is a positional argument.
class OptionReader {
public:
    OptionReader(int argc, char** argv) : argc_(argc), argv_(argv) {}
    bool done() const { return at_ >= argc_; }
    // Reads the next argument; true when it is an option, with its name (and value when it takes one).
    bool next(std::string& name, std::string& positional) {
        std::string text = argv_[at_++];
        if (text.size() < 3 || text.compare(0, 2, "--") != 0) {
            positional = text;
            return false;
        }
        const std::size_t equals = text.find('=');
        name = text.substr(0, equals);
        inlineValue_ = equals == std::string::npos ? nullptr : argv_[at_ - 1] + equals + 1;
        return true;
    }
    bool value(const std::string& name, std::string& value, std::string& problem) {
        if (inlineValue_ != nullptr) {
            value = inlineValue_;
            return true;
        }
        if (at_ >= argc_) {
            problem = "option " + name + " needs a value";
            return false;
        }
        value = argv_[at_++];
        return true;
    }
    bool takesNoValue(const std::string& name, std::string& problem) const {
        if (inlineValue_ == nullptr) return true;
        problem = "option " + name + " takes no value";
        return false;
    }

private:
    int argc_;
    char** argv_;
    int at_ = 2;
    const char* inlineValue_ = nullptr;
};

// A switch: an option without a value that sets its flag.
struct FlagOption {
    const char* name;
    bool* flag;
};

// The loop both commands share: plain words go to `positional`, --help sets `help`, the switches
// set their flags, and every other option must be one of `names`, carry a value and be accepted
// by `take`, which sets `problem` when it refuses.
bool readOptions(int argc, char** argv, const char* command, const std::vector<std::string>& names,
                 const std::vector<FlagOption>& flags,
                 const std::function<bool(const std::string&, const std::string&)>& take,
                 std::vector<std::string>& positional, bool& help, std::string& problem) {
    OptionReader reader(argc, argv);
    while (!reader.done()) {
        std::string name, text, value;
        if (!reader.next(name, text)) {
            positional.push_back(text);
            continue;
        }
        if (name == "--help") {
            if (!reader.takesNoValue(name, problem)) return false;
            help = true;
            continue;
        }
        const auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const FlagOption& f) { return name == f.name; });
        if (flag != flags.end()) {
            if (!reader.takesNoValue(name, problem)) return false;
            *flag->flag = true;
            continue;
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            problem = "unknown option " + name + " (see " + std::string(argv[0]) + " " + command + " --help)";
            return false;
        }
        if (!reader.value(name, value, problem) || !take(name, value)) return false;
    }
    return true;
}

}  // namespace

bool parseEvaluationOptions(int argc, char** argv, EvaluationOptions& options, std::string& problem) {
    options = EvaluationOptions();
    options.threads = threadCount();
    std::vector<std::string> positional;
    auto take = [&](const std::string& name, const std::string& value) {
        long whole = 0;
        double number = 0.0;
        if (name == "--features") {
            options.sources.push_back(value);
        } else if (name == "--match-type") {
            if (!parseWhole(value, whole) || (whole != 1 && whole != 2)) {
                problem = "bad --match-type " + value + ": 1 or 2";
                return false;
            }
            options.settings.matchType = static_cast<int>(whole);
        } else if (name == "--ratio") {
            if (!parseNumber(value, number) || number < 0) {
                problem = "bad --ratio " + value + ": a number of at least 0";
                return false;
            }
            options.settings.ratioThreshold = number;
        } else if (name == "--radius") {
            if (!parseNumber(value, number) || number < 0) {
                problem = "bad --radius " + value + ": a number of pixels of at least 0";
                return false;
            }
            options.settings.radius = number;
        } else if (name == "--ransac-iterations") {
            if (!parseWhole(value, whole) || whole < 1 || whole > 1000000000) {
                problem = "bad --ransac-iterations " + value + ": a whole number from 1 to 1000000000";
                return false;
            }
            options.settings.ransac.iterations = static_cast<int>(whole);
        } else if (name == "--ransac-threshold") {
            if (!parseNumber(value, number) || !(number > 0) || !std::isfinite(number)) {
                problem = "bad --ransac-threshold " + value + ": a number of pixels above 0";
                return false;
            }
            options.settings.ransac.threshold = number;
        } else if (name == "--threads") {
            if (!parseWhole(value, whole) || whole < 1 || whole > kMaxThreads) {
                problem = "bad --threads " + value + ": a whole number from 1 to " + std::to_string(kMaxThreads);
                return false;
            }
            options.threads = static_cast<int>(whole);
        } else if (name == "--shard") {
            const std::size_t slash = value.find('/');
            long k = 0, n = 0;
            if (slash == std::string::npos || !parseWhole(value.substr(0, slash), k) ||
                !parseWhole(value.substr(slash + 1), n) || n < 1 || k < 0 || k >= n) {
                problem = "bad --shard " + value + ": K/N with 0 <= K < N";
                return false;
            }
            options.shardIndex = k;
            options.shardCount = n;
        } else {
            if (value.empty()) {
                problem = "bad " + name + ": an empty file name";
                return false;
            }
            (name == "--csv"      ? options.csvPath
             : name == "--json"   ? options.jsonPath
             : name == "--report" ? options.reportPath
                                  : options.plotPath) = value;
        }
        return true;
    };
    if (!readOptions(
            argc, argv, "evaluate",
            {"--features", "--match-type", "--ratio", "--radius", "--ransac-iterations", "--ransac-threshold", "--csv",
             "--json", "--plot", "--report", "--threads", "--shard"},
            {{"--integer-positions", &options.settings.integerPositions}}, take, positional, options.help, problem))
        return false;
    if (options.help) return true;
    if (positional.size() != 1) {
        problem = namingProgram("usage: PROGRAM evaluate DATASET [options] (see PROGRAM evaluate --help)", argv[0]);
        return false;
    }
    options.dataset = positional[0];
    if (options.sources.empty()) options.sources.push_back("harris");
    return true;
}

bool parseMergeOptions(int argc, char** argv, MergeOptions& options, std::string& problem) {
    options = MergeOptions();
    std::vector<std::string> positional;
    auto take = [&](const std::string& name, const std::string& value) {
        if (value.empty()) {
            problem = "bad " + name + ": an empty file name";
            return false;
        }
        (name == "--json" ? options.jsonPath : name == "--report" ? options.reportPath : options.plotPath) = value;
        return true;
    };
    if (!readOptions(argc, argv, "mergeEvaluations", {"--json", "--plot", "--report"}, {}, take, positional,
                     options.help, problem))
        return false;
    if (options.help) return true;
    if (positional.size() < 2) {
        problem = namingProgram("usage: PROGRAM mergeEvaluations OUT.csv PART.csv ... [--json FILE] [--plot FILE.svg]",
                                argv[0]);
        return false;
    }
    options.csvPath = positional[0];
    options.parts.assign(positional.begin() + 1, positional.end());
    return true;
}

}  // namespace features
