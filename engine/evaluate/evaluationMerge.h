// The CSV files of sharded evaluate runs joined into the single run's rows, a row at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/evaluate/evaluationReport.h"

namespace features {

// The largest evaluation CSV file taken: some five million rows, far beyond the pairs of any
// dataset; a larger file is refused by its size before a byte is read.
constexpr std::uint64_t kMaxEvaluationCsvBytes = std::uint64_t(1) << 30;

// Reads the parts (regular files) twice: once to check every row and note where it lies (a few
// dozen bytes a row), then row by row in the single run's order (by source as first met, sequence
// position and view), calling `each`, which returns false to stop. Refused, with `problem` the
// line to print: a part that cannot be read or is not an evaluation CSV, parts holding different
// sets of feature sources, a place held twice, a position with two sequence names, positions
// missing below the largest (a shard not run), and a part that changes between the readings.
// Parts with other columns (of another RANSAC threshold list) are refused too; `more` (when given)
// receives the parts' columns after the table's before the first row. False with `problem` empty
// when `each` stopped.
bool mergeEvaluationParts(const std::vector<std::string>& parts, const std::function<bool(const EvaluationRow&)>& each,
                          std::string& problem, MoreColumns* more = nullptr);

// The settings of the parts, from the settings file beside each (settingsPathFor): empty when no
// part has one. Refused, with `problem` the line to print: a part without one when others have
// one, a file that cannot be read or is not as evaluate writes it, and parts made with different
// settings (naming the first that differs).
bool mergedSettings(const std::vector<std::string>& parts, std::vector<SettingEntry>& settings, std::string& problem);

}  // namespace features
