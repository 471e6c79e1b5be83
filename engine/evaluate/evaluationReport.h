// The rows of a dataset evaluation and everything written from them: the CSV file (also read
// back by mergeEvaluations), the table, the JSON file, and the one writer of output files.
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"

namespace features {

// The CSV columns, in order.
const std::vector<std::string>& evaluationColumns();

// One (source, sequence, view) row. The texts are what the CSV holds; every number below is read
// back from them, so a single run and a merge of its shards summarise the very same values.
struct EvaluationRow {
    std::vector<std::string> fields;  // one per column
    std::vector<double> numbers;      // one per column; 0 for the two names
    const std::string& features() const { return fields[0]; }
    const std::string& sequence() const { return fields[1]; }
    int view() const;
    long sequenceIndex() const;
    double value(const char* column) const;
};

EvaluationRow makeEvaluationRow(const std::string& features, const std::string& sequence, long sequenceIndex, int view,
                                const PairMeasures& measures);

// Parses a whole CSV text as evaluationCsv writes it; on failure `problem` says where and why.
bool parseEvaluationCsv(const std::string& text, std::vector<EvaluationRow>& rows, std::string& problem);
// Orders rows by source (first appearance), sequence position and view; false (with the reason)
// when two rows claim the same place or one position carries two sequence names.
bool orderEvaluationRows(std::vector<EvaluationRow>& rows, std::string& problem);

// The means the table prints: per source in row order, each sequence, then all pairs, then the
// HPatches i_ and v_ groups when there are any.
constexpr std::size_t kSummaryColumnCount = 14;
// The columns whose means the summaries give, in their order (CSV names).
const char* summaryColumn(std::size_t k);
struct EvaluationSummary {
    std::string features;
    std::string group;  // "sequence", "all", "i_" or "v_"
    std::string name;   // the sequence for "sequence"
    long pairs = 0;
    long emptyPairs = 0;  // pairs without common features (m = 0)
    double sums[kSummaryColumnCount] = {};
    double mean(std::size_t k) const { return sums[k] / static_cast<double>(pairs); }
};
std::vector<EvaluationSummary> summariseEvaluation(const std::vector<EvaluationRow>& rows);

std::string evaluationCsv(const std::vector<EvaluationRow>& rows);
std::string evaluationTable(const std::vector<EvaluationRow>& rows);
std::string evaluationJson(const std::vector<EvaluationRow>& rows);

}  // namespace features
