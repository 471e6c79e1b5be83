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

std::string evaluationCsv(const std::vector<EvaluationRow>& rows);
std::string evaluationTable(const std::vector<EvaluationRow>& rows);
std::string evaluationJson(const std::vector<EvaluationRow>& rows);

}  // namespace features
