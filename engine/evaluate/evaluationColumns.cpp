// The evaluation's columns and how each is written and read.
#include "engine/evaluate/evaluationColumns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/evaluate/evaluationSettings.h"

namespace features {

namespace {

// The index is a template argument, not a captured value, because the table keeps plain function
// pointers and each T gives a function of its own. T counts from zero, so the mma1 column is
// mmaAt<0> and mma10 is mmaAt<9>.
template <int T>
double mmaAt(const PairMeasures& m) {
    return m.mma[T];
}

// T is a position in the threshold array, not a number of pixels: homography_accuracy3 takes
// position 1 and homography_accuracy10 takes position 3.
template <int T>
double homographyAccuracyAt(const PairMeasures& m) {
    return m.homographyAccuracy[T];
}

template <int T>
double dltAccuracyAt(const PairMeasures& m) {
    return m.dltAccuracy[T];
}

// Counts: plain decimal digits, no sign, no leading zero, at most nine digits.
bool parseCount(const std::string& text, double& value) {
    // A count has one spelling only: "0" passes, while "00" and "07" fail. Nine digits reach at
    // most 999999999, which fits a 32-bit long, so the conversion below can't overflow.
    if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() > 1)) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = static_cast<double>(std::atol(text.c_str()));
    return true;
}

// Other numbers: exactly what "%.6f" writes (no leading zeros, six decimals), or nan, -nan, inf
// and -inf; so every field is also a JSON number or one of the words written as null.
bool parseReal(const std::string& text, double& value) {
    // The sign is set aside for the shape checks only. The conversions use the whole text, so
    // "-1.500000" is checked as "1.500000" and read as -1.5.
    const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::string body = text.substr(sign);
    if (body == "nan" || body == "inf") {
        value = std::strtod(text.c_str(), nullptr);
        return true;
    }
    // The point's position is also the number of digits before it. In "12.500000" it is 2 and the
    // length is 9, that is 2 + 7: the point itself and six decimals.
    const std::size_t point = body.find('.');
    if (point == std::string::npos || point == 0 || point > 320 || body.size() != point + 7) return false;
    // A leading zero may stand only alone before the point: "0.500000" has its point at 1 and
    // passes, "01.500000" has it at 2 and fails.
    if (body[0] == '0' && point > 1) return false;
    // Only the first point is exempt from the digit check, so a second one fails here, as do an
    // exponent or a space.
    for (std::size_t k = 0; k < body.size(); ++k)
        if (k != point && (body[k] < '0' || body[k] > '9')) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

}  // namespace

// The order here is the file format. readHeader compares a header with these names position by
// position, and evaluationColumns and both evaluationColumnIndex functions derive from this list,
// so moving or inserting an entry makes CSVs with the old header unreadable. The list is built on
// the first call and lives until the program ends, so references to it stay valid.
const std::vector<EvaluationColumn>& evaluationColumnTable() {
    using S = ColumnSource;
    using K = ColumnKind;
    // The count lambdas state `-> double` because a lambda converts to the table's function
    // pointer only when its return type matches exactly.
    static const std::vector<EvaluationColumn> columns = {
        {"features", S::features, K::name, nullptr, nullptr, 0},
        {"sequence", S::sequence, K::name, nullptr, nullptr, 0},
        {"view", S::view, K::count, nullptr, nullptr, 0},
        {"n1", S::measure, K::count, [](const PairMeasures& m) -> double { return m.n1; }, nullptr, 0},
        {"n2", S::measure, K::count, [](const PairMeasures& m) -> double { return m.n2; }, nullptr, 0},
        {"common1", S::measure, K::count, [](const PairMeasures& m) -> double { return m.common1; }, nullptr, 0},
        {"common2", S::measure, K::count, [](const PairMeasures& m) -> double { return m.common2; }, nullptr, 0},
        {"correspondences", S::measure, K::count, [](const PairMeasures& m) -> double { return m.correspondences; },
         nullptr, 0},
        {"repeatability", S::measure, K::real, [](const PairMeasures& m) { return m.repeatability; }, "rep", 6},
        {"matching_score", S::measure, K::real, [](const PairMeasures& m) { return m.matchingScore; }, "ms", 6},
        {"mma1", S::measure, K::real, mmaAt<0>, "mma1", 6},
        {"mma2", S::measure, K::real, mmaAt<1>, "mma2", 6},
        {"mma3", S::measure, K::real, mmaAt<2>, "mma3", 6},
        {"mma4", S::measure, K::real, mmaAt<3>, "mma4", 6},
        {"mma5", S::measure, K::real, mmaAt<4>, "mma5", 6},
        {"mma6", S::measure, K::real, mmaAt<5>, "mma6", 6},
        {"mma7", S::measure, K::real, mmaAt<6>, "mma7", 6},
        {"mma8", S::measure, K::real, mmaAt<7>, "mma8", 6},
        {"mma9", S::measure, K::real, mmaAt<8>, "mma9", 6},
        {"mma10", S::measure, K::real, mmaAt<9>, "mma10", 6},
        {"auc", S::measure, K::real, [](const PairMeasures& m) { return m.auc; }, "auc", 6},
        {"mean_error", S::measure, K::real, [](const PairMeasures& m) { return m.meanError; }, "error", 9},
        {"matched", S::measure, K::count, [](const PairMeasures& m) -> double { return m.matched; }, nullptr, 0},
        {"mutual", S::measure, K::count, [](const PairMeasures& m) -> double { return m.mutual; }, nullptr, 0},
        {"sequence_index", S::sequenceIndex, K::count, nullptr, nullptr, 0},
        // Not averaged: a mean of corner errors is ruled by the failures (inf, or thousands of pixels);
        // the accuracies summarise it.
        {"homography_error", S::measure, K::real, [](const PairMeasures& m) { return m.homographyError; }, nullptr, 0},
        {"homography_accuracy1", S::measure, K::real, homographyAccuracyAt<0>, "h1", 6},
        {"homography_accuracy3", S::measure, K::real, homographyAccuracyAt<1>, "h3", 6},
        {"homography_accuracy5", S::measure, K::real, homographyAccuracyAt<2>, "h5", 6},
        {"homography_accuracy10", S::measure, K::real, homographyAccuracyAt<3>, "h10", 6},
        {"homography_dlt_error", S::measure, K::real, [](const PairMeasures& m) { return m.dltError; }, nullptr, 0},
        {"homography_dlt_accuracy1", S::measure, K::real, dltAccuracyAt<0>, "d1", 6},
        {"homography_dlt_accuracy3", S::measure, K::real, dltAccuracyAt<1>, "d3", 6},
        {"homography_dlt_accuracy5", S::measure, K::real, dltAccuracyAt<2>, "d5", 6},
        {"homography_dlt_accuracy10", S::measure, K::real, dltAccuracyAt<3>, "d10", 6},
    };
    // The entries above pick their thresholds by hand-written index, so a changed threshold count
    // must stop the build until the table has matching columns.
    static_assert(kMmaThresholds == 10, "one column per mean matching accuracy threshold");
    static_assert(kHomographyThresholds == 4, "one column per homography accuracy threshold");
    return columns;
}

// These columns follow the main table only in a pair list's rows, which is why they are a list of
// their own. Their order matters as it does there, since arePoseColumns compares the whole list of
// names.
const std::vector<EvaluationColumn>& poseColumnTable() {
    using S = ColumnSource;
    using K = ColumnKind;
    static const std::vector<EvaluationColumn> columns = {
        {"rotation_error", S::measure, K::real, [](const PairMeasures& m) { return m.pose.rotationError; }, nullptr, 0},
        {"translation_error", S::measure, K::real, [](const PairMeasures& m) { return m.pose.translationError; },
         nullptr, 0},
        {"pose_error", S::measure, K::real, [](const PairMeasures& m) { return m.pose.poseError; }, nullptr, 0},
        {"pose_inliers", S::measure, K::count, [](const PairMeasures& m) -> double { return m.pose.inliers; },
         "inliers", 8},
        {"epipolar_precision1e-4", S::measure, K::real,
         [](const PairMeasures& m) { return m.pose.epipolarPrecision[0]; }, "ep1e-4", 7},
        {"epipolar_precision5e-4", S::measure, K::real,
         [](const PairMeasures& m) { return m.pose.epipolarPrecision[1]; }, "ep5e-4", 7},
        {"epipolar_precision1e-3", S::measure, K::real,
         [](const PairMeasures& m) { return m.pose.epipolarPrecision[2]; }, "ep1e-3", 7},
    };
    static_assert(kEpipolarThresholds == 3, "one column per epipolar precision threshold");
    return columns;
}

const std::vector<std::string>& poseColumnNames() {
    // Compared with every row's extra columns: made once.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const EvaluationColumn& column : poseColumnTable()) list.push_back(column.name);
        return list;
    }();
    return names;
}

// True only for the full list in the table's order. A subset, another order or an empty list is
// not a match.
bool arePoseColumns(const std::vector<std::string>& names) { return names == poseColumnNames(); }

// Reports no unknown names: whatever is not a pose column is taken for a threshold column, all of
// which are reals. Callers pass names that a header check has already accepted.
const EvaluationColumn& moreColumn(const std::string& name) {
    for (const EvaluationColumn& column : poseColumnTable())
        if (name == column.name) return column;
    // The name must stay in the main table. evaluationColumnIndex returns the column count for a
    // name it can't find, and that would index past the end here.
    return evaluationColumnTable()[evaluationColumnIndex("homography_error")];
}

const std::vector<std::string>& evaluationColumns() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const EvaluationColumn& column : evaluationColumnTable()) list.push_back(column.name);
        return list;
    }();
    return names;
}

std::size_t evaluationColumnIndex(ColumnSource source) {
    // Asked for every comparison when rows are sorted: found once.
    static const std::vector<std::size_t> positions = [] {
        const std::vector<EvaluationColumn>& columns = evaluationColumnTable();
        // One slot for each enumerator, which holds only while `measure` is the last of
        // ColumnSource. A source that no column uses keeps the column count as its position.
        std::vector<std::size_t> first(static_cast<std::size_t>(ColumnSource::measure) + 1, columns.size());
        // Walking backwards lets the lowest position be written last, so each source ends with its
        // first column. For `measure` that is n1, at 3, after features, sequence and view.
        for (std::size_t k = columns.size(); k-- > 0;) first[static_cast<std::size_t>(columns[k].source)] = k;
        return first;
    }();
    return positions[static_cast<std::size_t>(source)];
}

// A linear search that compares the text, not the pointer. `name` must not be null.
std::size_t evaluationColumnIndex(const char* name) {
    const std::vector<std::string>& names = evaluationColumns();
    std::size_t k = 0;
    while (k < names.size() && names[k] != name) ++k;
    return k;
}

// Gives each threshold a group of five names, the error first and then the accuracies.
// readThresholdColumns calls this to check a header, so what is written and what is accepted can't
// drift apart.
std::vector<std::string> thresholdColumnNames(const std::vector<double>& thresholds) {
    std::vector<std::string> names;
    for (double threshold : thresholds) {
        const std::string suffix = "_t" + exactNumberText(threshold);
        names.push_back("homography_error" + suffix);
        for (int t = 0; t < kHomographyThresholds; ++t)
            names.push_back("homography_accuracy" + std::to_string(kHomographyThresholdPixels[t]) + suffix);
    }
    return names;
}

// An empty list is accepted and gives no thresholds, which is how a header with the main table's
// columns alone passes. After a false return `thresholds` may still hold the groups read before
// the failing one.
bool readThresholdColumns(const std::vector<std::string>& names, std::vector<std::string>& thresholds) {
    thresholds.clear();
    if (names.size() % kThresholdColumns != 0) return false;
    const std::string head = "homography_error_t";
    std::set<std::string> seen;
    for (std::size_t g = 0; g < names.size(); g += kThresholdColumns) {
        // A name shorter than the head also compares unequal, so the substr below always starts
        // within the name.
        if (names[g].compare(0, head.size(), head) != 0) return false;
        const std::string text = names[g].substr(head.size());
        char* end = nullptr;
        const double threshold = std::strtod(text.c_str(), &end);
        // The number must use up the whole text, and `!(threshold > 0)` turns away nan as well as
        // zero and negatives. Writing the number back must give the same text, so one threshold
        // can't appear under two spellings, and `seen` then catches a plain repeat.
        if (text.empty() || *end != '\0' || !(threshold > 0) || !std::isfinite(threshold) ||
            exactNumberText(threshold) != text || !seen.insert(text).second)
            return false;
        // The group is built again from the parsed number and compared as a whole, which checks
        // the accuracy columns' names, order and suffix together.
        const std::vector<std::string> group = thresholdColumnNames({threshold});
        if (!std::equal(group.begin(), group.end(), names.begin() + static_cast<long>(g))) return false;
        thresholds.push_back(text);
    }
    return true;
}

std::string columnText(const EvaluationColumn& column, double value) {
    // The cast drops any fraction, and the value must be finite and within a long, as converting
    // nan or inf to an integer is undefined.
    if (column.kind == ColumnKind::count) return std::to_string(static_cast<long>(value));
    // The largest double takes 309 digits before the point. With the sign, the point, six decimals
    // and the closing null that is 318 bytes, so nothing is cut.
    char text[400];
    snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The inverse of columnText up to the six decimals kept. On failure `value` is left unset, so
// callers must look at the result first.
bool parseColumnText(const EvaluationColumn& column, const std::string& text, double& value) {
    switch (column.kind) {
        case ColumnKind::name:
            // Gives a name's slot a defined number, so that a row's numbers can run parallel to
            // its fields.
            value = 0.0;
            return true;
        case ColumnKind::count:
            return parseCount(text, value);
        case ColumnKind::real:
            break;
    }
    return parseReal(text, value);
}

}  // namespace features
