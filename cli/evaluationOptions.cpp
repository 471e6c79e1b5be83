// Option parsing and help texts of evaluate and mergeEvaluations.
#include "cli/evaluationOptions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli/optionReader.h"
#include "engine/evaluate/featureSources.h"
#include "support/threads.h"

namespace features {

namespace {

// Turns the command lines of evaluate and mergeEvaluations into option structs and builds their
// help texts. Each parser resets its struct, hands readOptions the accepted names and a callback
// that checks and stores one value, and then checks the positional arguments. For evaluate the
// callback tries the options that decide the measures first and the remaining ones second. A
// failure leaves a one-line reason in the caller's problem string; nothing is printed here. A
// request for help counts as success and skips the checks that follow, so callers must test the
// help flag before using the rest.
const char* const kEvaluateHelpText =
    "usage: PROGRAM evaluate DATASET [options]\n"
    "Evaluates every sequence at or below DATASET (Oxford layout img1.ppm, H1to2p, ...; HPatches\n"
    "layout 1.ppm, H_1_2, ...) and prints per sequence and overall means.\n"
    "  --features SOURCE   DETECTORS, features:PATTERN, keys:PATTERN or npz:PATTERN (numpy\n"
    "                      archives of keypoints and descriptors), or a matcher's own matches:\n"
    "                      matches:PATTERN (a numpy archive per pair (1, n)) or\n"
    "                      h5:FEATURES.h5,MATCHES.h5; may be repeated (default harris).\n"
    "                      PATTERN names files with {dir} (sequence folder), {seq} (sequence\n"
    "                      name) and {n} (image number)\n"
    "  --match-type T      1 nearest neighbour, 2 ratio test (default 2)\n"
    "  --ratio R           a ratio-test match counts for the matching score below R (default 0.8)\n"
    "  --radius E          correctness radius in pixels (default 5)\n"
    "  --integer-positions measure at whole pixels, as the commands judge matches, instead of at\n"
    "                      the precision each source has (SIFT keys, npz archives, oriented patches)\n"
    "  --ransac-iterations N  homography estimation: samples drawn at most (default 2000)\n"
    "  --ransac-threshold P   homography estimation: inlier distance in pixels (default 3); a list\n"
    "                      such as 0.5,1,1.5 judges one estimate per threshold, each in columns of\n"
    "                      its own, and the table names the best\n"
    "  --corners C         the corner error's corners of image 1: edges, (0, 0) to (W, H)\n"
    "                      (default), or centres, (0, 0) to (W-1, H-1)\n"
    "  --resize short:S    scale every picture (area filter, aspect kept) so that its short side is\n"
    "                      S pixels (long:L: its long side L) before detection, file sources'\n"
    "                      positions and the homographies alike; every measure is then in the\n"
    "                      scaled pixels\n"
    "  --pairs PAIRS       evaluate the pairs of the pair list PAIRS (pictures relative to DATASET,\n"
    "                      with their cameras and relative pose) by their estimated poses instead\n"
    "                      of the sequences; PATTERN then names a picture's files with {name} (its\n"
    "                      path as listed, without extension) or {stem} (its file name without\n"
    "                      extension), and a pair's archive with {name0}, {name1}, {stem0}, {stem1}\n"
    "  --pose-threshold P  pose estimation: inlier distance in pixels (default 0.5)\n"
    "  --exclude NAME      leave out the sequence of that name (or last name part); may be repeated\n"
    "  --exclude-large     leave out the eight HPatches sequences with large pictures\n"
    "  --csv FILE          one row per source, sequence and view\n"
    "  --json FILE         the rows and the summaries\n"
    "  --plot FILE.svg     repeatability, matching score, MMA, homography accuracy and its AUCs as a\n"
    "                      figure\n"
    "  --report DIR        a folder with index.html: tables, figures, thumbnails, match pictures\n"
    "  --threads N         worker threads (default FEATURES_THREADS, else all processors)\n"
    "  --shard K/N         only the sequences (pairs) whose position in the sorted list (the pair\n"
    "                      list) is K modulo N\n"
    "  --help              this text\n";

// The usage lines name the program as it was called.
std::string namingProgram(std::string text, const char* program) {
    // Replaces every PROGRAM in the text. The search goes on behind the inserted name, so a
    // program whose own path contains PROGRAM is not replaced again, which would never end.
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
    // The 9 is the length of DETECTORS, and only its first occurrence is replaced. The word must
    // stay in the help text, since replace throws std::out_of_range when find gives npos. The
    // program's name goes in afterwards, so a path containing DETECTORS is left alone.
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

// The options that decide the measures; false, with `problem`, for a bad value, and for a name
// that is not one of them (`known` false).
bool takeMeasureOption(const std::string& name, const std::string& value, MeasureSettings& settings, bool& known,
                       std::string& problem) {
    // The result and this flag together tell three cases apart: true means the value was stored,
    // false with known set means a bad value with its reason in problem, and false with known
    // cleared means the name belongs to takeRunOption. Problem is left untouched in the last case.
    known = true;
    long whole = 0;
    double number = 0.0;
    if (name == "--match-type") {
        if (!parseWhole(value, whole) || (whole != 1 && whole != 2)) {
            problem = "bad --match-type " + value + ": 1 or 2";
            return false;
        }
        settings.matchType = static_cast<int>(whole);
    } else if (name == "--ratio") {
        if (!parseNumber(value, number) || number < 0) {
            problem = "bad --ratio " + value + ": a number of at least 0";
            return false;
        }
        settings.ratioThreshold = number;
    } else if (name == "--radius") {
        if (!parseNumber(value, number) || number < 0) {
            problem = "bad --radius " + value + ": a number of pixels of at least 0";
            return false;
        }
        settings.radius = number;
    } else if (name == "--ransac-iterations") {
        // The upper limit keeps the value within a 32-bit int, so the cast below loses nothing.
        if (!parseWhole(value, whole) || whole < 1 || whole > 1000000000) {
            problem = "bad --ransac-iterations " + value + ": a whole number from 1 to 1000000000";
            return false;
        }
        settings.ransac.iterations = static_cast<int>(whole);
    } else if (name == "--ransac-threshold") {
        std::vector<double> list;
        // Walks the pieces between commas. For "0.5,1,1.5" the commas are at 3 and 5, the last
        // search is clamped to the length 9, and at becomes 10, which ends the loop. The <=
        // matters: an empty value still gives one piece, and "0.5,1," gives a last empty one, so
        // both reach parseNumber instead of being passed over.
        for (std::size_t at = 0; at <= value.size();) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            // Written as !(number > 0) so that a NaN is refused too. Duplicates are compared as
            // numbers, not as text, so "1,1.0" is refused once both have parsed to the same value.
            if (!parseNumber(value.substr(at, comma - at), number) || !(number > 0) || !std::isfinite(number) ||
                std::find(list.begin(), list.end(), number) != list.end()) {
                problem = "bad --ransac-threshold " + value +
                          ": a number of pixels above 0, or a list of different ones such as 0.5,1,1.5";
                return false;
            }
            list.push_back(number);
            at = comma + 1;
        }
        // The loop has run at least once, so list[0] exists. moreThresholds holds the whole list,
        // the first threshold included, and is empty for a single value; setting it in both cases
        // lets a later single --ransac-threshold undo an earlier list.
        settings.ransac.threshold = list[0];
        settings.moreThresholds = list.size() > 1 ? list : std::vector<double>();
    } else if (name == "--pose-threshold") {
        // Unlike --ransac-threshold this takes one number only; zero, negative, infinite and NaN
        // values are refused.
        if (!parseNumber(value, number) || !(number > 0) || !std::isfinite(number)) {
            problem = "bad --pose-threshold " + value + ": a number of pixels above 0";
            return false;
        }
        settings.poseThreshold = number;
    } else if (name == "--corners") {
        if (value != "centres" && value != "edges") {
            problem = "bad --corners " + value + ": centres or edges";
            return false;
        }
        settings.corners = value == "edges" ? CornerConvention::pictureEdges : CornerConvention::pixelCentres;
    } else if (name == "--resize") {
        if (!parseResizeRule(value, settings.resize)) {
            problem = "bad --resize " + value + ": short:S or long:L, a side of 1 to 100000 pixels";
            return false;
        }
    } else {
        // Not an error yet: the caller goes on to takeRunOption, so no reason is written here.
        known = false;
        return false;
    }
    return true;
}

// The other options: the sources, the sequences, the threads, the shard and the outputs.
bool takeRunOption(const std::string& name, const std::string& value, EvaluationOptions& options,
                   std::string& problem) {
    long whole = 0;
    if (name == "--features") {
        // Sources add up in the order given, as do the names of --exclude below; for the other
        // options here a repeated one replaces the earlier value.
        options.sources.push_back(value);
    } else if (name == "--pairs") {
        if (value.empty()) {
            problem = "bad --pairs: an empty file name";
            return false;
        }
        options.pairs = value;
    } else if (name == "--exclude") {
        if (value.empty()) {
            problem = "bad --exclude: an empty sequence name";
            return false;
        }
        options.exclude.push_back(value);
    } else if (name == "--threads") {
        if (!parseWhole(value, whole) || whole < 1 || whole > kMaxThreads) {
            problem = "bad --threads " + value + ": a whole number from 1 to " + std::to_string(kMaxThreads);
            return false;
        }
        options.threads = static_cast<int>(whole);
    } else if (name == "--shard") {
        const std::size_t slash = value.find('/');
        long k = 0, n = 0;
        // The missing slash is tested first, so the substr calls below only run with a real
        // position. "3/8" gives k = 3 and n = 8, while "8/8" is refused because positions modulo 8
        // run from 0 to 7.
        if (slash == std::string::npos || !parseWhole(value.substr(0, slash), k) ||
            !parseWhole(value.substr(slash + 1), n) || n < 1 || k < 0 || k >= n) {
            problem = "bad --shard " + value + ": K/N with 0 <= K < N";
            return false;
        }
        options.shardIndex = k;
        options.shardCount = n;
    } else {
        // Reached by --csv, --json, --report and --plot. The choice below ends in plotPath for a
        // name it does not list, so a new option needs a branch of its own above, or its value
        // would land there.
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
}

// Options that judge homographies or sequences have nothing to do with a pair list's poses.
bool pairListFits(const EvaluationOptions& options, std::string& problem) {
    // Runs after the whole command line is read, so the order of --pairs and the other options
    // does not matter. Only the first conflict found is named. A single --ransac-threshold passes,
    // since moreThresholds is filled only by a list of two or more.
    if (options.pairs.empty()) return true;
    const char* option = !options.settings.moreThresholds.empty() ? "a --ransac-threshold list"
                         : !options.exclude.empty()               ? "--exclude"
                         : options.excludeLarge                   ? "--exclude-large"
                                                                  : nullptr;
    if (option == nullptr) return true;
    problem = std::string(option) + " is not for pair lists: not with --pairs";
    return false;
}

}  // namespace

bool parseEvaluationOptions(int argc, char** argv, EvaluationOptions& options, std::string& problem) {
    options = EvaluationOptions();
    // Set before the options are read, so that --threads replaces it and its absence keeps it.
    options.threads = threadCount();
    std::vector<std::string> positional;
    // A bad value for a measure option leaves known true, so the return line stops there and keeps
    // its reason. Only a name that takeMeasureOption does not know is passed on to takeRunOption.
    auto take = [&](const std::string& name, const std::string& value) {
        bool known = false;
        if (takeMeasureOption(name, value, options.settings, known, problem)) return true;
        return !known && takeRunOption(name, value, options, problem);
    };
    // A new option that takes a value has to be added both to this list and to one of the take
    // functions. The two flags take no value and are tied directly to the fields they set.
    if (!readOptions(
            argc, argv, "evaluate",
            {"--features", "--match-type", "--ratio", "--radius", "--ransac-iterations", "--ransac-threshold", "--csv",
             "--json", "--plot", "--report", "--threads", "--shard", "--corners", "--exclude", "--resize",
             "--pairs", "--pose-threshold"},
            {{"--integer-positions", &options.settings.integerPositions}, {"--exclude-large", &options.excludeLarge}},
            take, positional, options.help, problem))
        return false;
    // Comes before the checks below, so that asking for help works without a dataset.
    if (options.help) return true;
    if (!pairListFits(options, problem)) return false;
    // Exactly one dataset is accepted; with none or several the short usage line is given instead
    // of the full help.
    if (positional.size() != 1) {
        problem = namingProgram("usage: PROGRAM evaluate DATASET [options] (see PROGRAM evaluate --help)", argv[0]);
        return false;
    }
    options.dataset = positional[0];
    return true;
}

bool parseMergeOptions(int argc, char** argv, MergeOptions& options, std::string& problem) {
    options = MergeOptions();
    std::vector<std::string> positional;
    // Each of these options names a file or folder, so the empty check covers them together. The
    // choice below ends in plotPath, so a fourth option would need its own case.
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
    // At least the merged file and one part are needed; there is no upper limit on the parts.
    if (positional.size() < 2) {
        problem = namingProgram(
            "usage: PROGRAM mergeEvaluations OUT.csv PART.csv ... [--json FILE] [--plot FILE.svg] [--report DIR]",
            argv[0]);
        return false;
    }
    // Goes over the output and the parts alike; position 0 is the output, which decides the name
    // used in the message.
    for (std::size_t k = 0; k < positional.size(); ++k) {
        if (positional[k].empty()) {
            problem = std::string("bad ") + (k == 0 ? "OUT.csv" : "PART.csv") + ": an empty file name";
            return false;
        }
    }
    // The first name is the file to write and the others are read, in the order given. Leaving out
    // the output would make the first part take its place, so the order on the command line
    // matters.
    options.csvPath = positional[0];
    options.parts.assign(positional.begin() + 1, positional.end());
    return true;
}

}  // namespace features
