// The rows of a dataset evaluation and everything written from them: the CSV file (also read
// back by mergeEvaluations), the table, the JSON file, and the one writer of output files.
#pragma once

#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/evaluationColumns.h"

namespace features {

// One (source, sequence, view) row. The texts are what the CSV holds; every number below is read
// back from them, so a single run and a merge of its shards summarise the very same values.
struct EvaluationRow {
    std::vector<std::string> fields;  // one per column
    std::vector<double> numbers;      // one per column; 0 for the two names
    const std::string& features() const;
    const std::string& sequence() const;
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

// The columns the summaries average, as positions in the column table, in its order.
const std::vector<std::size_t>& summaryColumns();

// The means the table prints: per source in row order, each sequence, then all pairs, then the
// HPatches i_ and v_ groups when there are any; one mean per summary column (summaryColumns()).
struct EvaluationSummary {
    std::string features;
    std::string group;  // "sequence", "all", "i_" or "v_"
    std::string name;   // the sequence for "sequence"
    long pairs = 0;
    long emptyPairs = 0;  // pairs without common features (m = 0)
    // One per summary column: the sum over the pairs where the value is defined, and their count.
    // A pair's ROC area or mean error is not a number when it has no correct or no incorrect match;
    // such a pair is left out of that column's mean, and the summary says how many were.
    std::vector<double> sums = std::vector<double>(summaryColumns().size());
    std::vector<long> defined = std::vector<long>(summaryColumns().size());
    double mean(std::size_t k) const { return sums[k] / static_cast<double>(defined[k]); }
    long undefined(std::size_t k) const { return pairs - defined[k]; }
};
std::vector<EvaluationSummary> summariseEvaluation(const std::vector<EvaluationRow>& rows);

std::string evaluationCsv(const std::vector<EvaluationRow>& rows);
std::string evaluationTable(const std::vector<EvaluationRow>& rows);
std::string evaluationJson(const std::vector<EvaluationRow>& rows);

}  // namespace features
