// Pair lists: picture pairs of a 3D scene with their cameras' intrinsics and relative pose, one
// pair a line, as evaluate's --pairs reads them (docs/file-formats.md gives the layouts).
#pragma once

#include <string>
#include <vector>

namespace features {

struct ScenePair {
    std::string name0, name1;    // the pictures' paths relative to the dataset, as listed
    std::string image0, image1;  // the dataset path as given, joined with them
    double K0[9] = {};           // row-major intrinsics of each picture, in its own pixels
    double K1[9] = {};
    double R[9] = {};  // row-major rotation and translation from camera 0 to camera 1: X1 = R X0 + t
    double t[3] = {};
    int line = 0;  // 1 for the file's first line
};

struct PairList {
    std::vector<ScenePair> pairs;  // the good lines, in file order
    // "skipped pair LINE: problem", one per refused line; control bytes from the file are written
    // as \xHH, so that each stays one line on a terminal.
    std::vector<std::string> problems;
};

// Reads the pair list at `path` for the dataset folder `dataset`: blank lines and lines starting
// with '#' are skipped; every other line is either a pair or one problem. False, with one line in
// `problem`, only when the file itself cannot be read.
bool readPairList(const std::string& path, const std::string& dataset, PairList& list, std::string& problem);

// The placeholders a pair list gives file patterns, and their values.
struct PatternField {
    std::string key;  // with its braces, "{name}"
    std::string value;
};
// {name}: the picture's path as listed without its extension; {stem}: its file name without
// folders or extension ("a/b/15.jpg" gives "a/b/15" and "15").
std::vector<PatternField> pictureFields(const std::string& listed);
// {name0}, {name1}, {stem0} and {stem1} of a pair, for files that belong to both pictures.
std::vector<PatternField> pairFields(const std::string& name0, const std::string& name1);
// The pattern with every placeholder among `fields` filled in; other text is kept as it is.
std::string fillPattern(const std::string& pattern, const std::vector<PatternField>& fields);

}  // namespace features
