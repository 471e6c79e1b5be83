// The columns of a dataset evaluation's rows, in the CSV's order: each one's name, where its value
// comes from, how it is written and read, and whether the summaries average it. The CSV writer and
// reader, the table, the JSON file and the Python module all take their columns from here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"

namespace features {

enum class ColumnSource {
    features,       // the feature source's name
    sequence,       // the sequence's name
    view,           // k of the pair (1, k)
    sequenceIndex,  // the sequence's position in the dataset
    measure,        // one of the pair's measures
};

enum class ColumnKind {
    name,   // text as it is
    count,  // plain decimal digits
    real,   // "%.6f", or nan, -nan, inf, -inf
};

struct EvaluationColumn {
    const char* name;
    ColumnSource source;
    ColumnKind kind;
    double (*measure)(const PairMeasures&);  // for ColumnSource::measure
    const char* summaryLabel;                // the table's heading when the summaries average it, else null
    int summaryWidth;                        // the table's field width for it
};

// Every column, in the CSV's order.
const std::vector<EvaluationColumn>& evaluationColumnTable();
// Their names, in the same order.
const std::vector<std::string>& evaluationColumns();
// The position of the column from `source` (the first, for measures).
std::size_t evaluationColumnIndex(ColumnSource source);
// The position of the column named so; the column count when none is.
std::size_t evaluationColumnIndex(const char* name);

// A list of RANSAC thresholds adds, after the columns above, five per threshold of the list in its
// order: homography_error_tX and homography_accuracy1_tX, 3, 5 and 10, X the threshold as
// exactNumberText writes it. The columns above keep the first threshold's values.
constexpr int kThresholdColumns = 1 + kHomographyThresholds;
std::vector<std::string> thresholdColumnNames(const std::vector<double>& thresholds);
// The thresholds' texts of such names; false when the names are not such groups, one a threshold.
bool readThresholdColumns(const std::vector<std::string>& names, std::vector<std::string>& thresholds);
// A pair list's rows add, after the columns above, the pose columns: rotation_error,
// translation_error, pose_error, pose_inliers and epipolar_precision1e-4, 5e-4 and 1e-3.
const std::vector<EvaluationColumn>& poseColumnTable();
const std::vector<std::string>& poseColumnNames();
bool arePoseColumns(const std::vector<std::string>& names);
// How a column after the table's is written and read: the pose column so named, else as the
// homography error.
const EvaluationColumn& moreColumn(const std::string& name);

// The names a row holds beyond the table's columns, shared by the rows of one evaluation.
using MoreColumns = std::shared_ptr<const std::vector<std::string>>;

// A count or real as the CSV holds it.
std::string columnText(const EvaluationColumn& column, double value);
// Reads a field as columnText writes it; names read as 0 and always succeed.
bool parseColumnText(const EvaluationColumn& column, const std::string& text, double& value);

}  // namespace features
