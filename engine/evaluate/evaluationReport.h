// The rows of a dataset evaluation and everything written from them: the CSV file (also read
// back by mergeEvaluations), the table, the JSON file, and the one writer of output files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/evaluate/datasetMeasures.h"
#include "engine/evaluate/evaluationColumns.h"
#include "engine/evaluate/evaluationSettings.h"

namespace features {

// One (source, sequence, view) row. The texts are what the CSV holds; every number below is read
// back from them, so a single run and a merge of its shards summarise the very same values.
struct EvaluationRow {
    std::vector<std::string> fields;  // one per column
    std::vector<double> numbers;      // one per column; 0 for the two names
    MoreColumns more;                 // the columns after the table's, when there are any
    const std::string& features() const;
    const std::string& sequence() const;
    int view() const;
    long sequenceIndex() const;
    // The value of the column so named, the table's or one after it (NaN when the row has none).
    double value(const char* column) const;
    // A pair list's row, which carries the pose columns.
    bool holdsPose() const;
};

// `more` names the columns of measures.moreErrors (thresholdColumnNames); null without them.
EvaluationRow makeEvaluationRow(const std::string& features, const std::string& sequence, long sequenceIndex, int view,
                                const PairMeasures& measures, const MoreColumns& more = nullptr);

// Orders rows by source (first appearance), sequence position and view; false (with the reason)
// when two rows claim the same place or one position carries two sequence names.
bool orderEvaluationRows(std::vector<EvaluationRow>& rows, std::string& problem);

// The columns the summaries average, as positions in the column table, in its order.
const std::vector<std::size_t>& summaryColumns();

// The means of one sequence, of all pairs, or of the i_ or v_ sequences, for one source.
struct EvaluationSummary {
    std::string features;
    std::string group;  // "sequence", "all", "i_" or "v_"
    std::string name;   // the sequence for "sequence"
    long pairs = 0;
    long emptyPairs = 0;       // pairs without common features (m = 0)
    // One per summary column: the sum over the pairs where the value is defined, and their count.
    // A pair's ROC area or mean error is not a number when it has no correct or no incorrect match;
    // such a pair is left out of that column's mean, and the summary says how many were.
    std::vector<double> sums;
    std::vector<long> defined;
    // Every pair's corner error, for the areas under its recall curve.
    std::vector<double> cornerErrors;
    // Per threshold of a RANSAC threshold list (its text, as the columns name it): the corner
    // errors and the sums of the four accuracies.
    std::vector<std::string> thresholds;
    std::vector<std::vector<double>> thresholdErrors;
    std::vector<std::vector<double>> thresholdAccuracySums;
    double thresholdAuc(std::size_t g, int t) const;
    // The position in `thresholds` whose four areas have the largest mean (the first among equals).
    std::size_t bestThreshold() const;
    double mean(std::size_t k) const;
    long undefined(std::size_t k) const;
    // A pair list's summary: every pair's pose error (infinite for a failure), the sum of the
    // matches the poses were estimated from, and per pose column with a summary label the sum over
    // the pairs where it is defined and their count.
    bool pose = false;
    std::vector<double> poseErrors;
    double matchedSum = 0.0;
    std::vector<double> poseSums;
    std::vector<long> poseDefined;
    double poseMean(std::size_t k) const;
    long poseFailures() const;
    // errorRecallArea of the pose errors up to kPoseAucDegrees[t] degrees; meanAccuracyUpTo 10°.
    double poseAuc(int t) const;
    double poseMaa() const;
    // errorRecallArea of the corner errors up to kHomographyThresholdPixels[t]; every pair counts,
    // one without an estimate with an infinite error.
    double homographyAuc(int t) const;
};

constexpr int kPoseAucs = 3;
constexpr int kPoseAucDegrees[kPoseAucs] = {5, 10, 20};
// The pose columns the summaries average, as positions in poseColumnTable.
const std::vector<std::size_t>& poseSummaryColumns();

// The names the JSON file gives the areas ("homography_auc1" ...) and the table's headings.
std::string homographyAucName(int t);
std::string homographyAucLabel(int t);
// The summaries of whole rows at once, in the order the table lists them.
std::vector<EvaluationSummary> summariseEvaluation(const std::vector<EvaluationRow>& rows);

// The summaries, built a row at a time from rows in evaluationCsv's order, so that a merge need
// not hold its rows: each sequence of a source, then its all, i_ and v_ groups.
class EvaluationSummaries {
public:
    void add(const EvaluationRow& row);
    const std::vector<EvaluationSummary>& finish();

private:
    void closeSource();
    std::vector<EvaluationSummary> done_;
    bool open_ = false;
    EvaluationSummary one_, all_, illumination_, viewpoint_;
    bool pose_ = false;  // a pair list's rows: one summary of all pairs per source
    long index_ = 0;
};

// The header names `more`'s columns, else those of the first row.
std::string evaluationCsv(const std::vector<EvaluationRow>& rows, const MoreColumns& more = nullptr);
// With settings, the JSON file opens with their "settings" object and the table ends with their line.
std::string evaluationTable(const std::vector<EvaluationRow>& rows, const std::vector<SettingEntry>& settings = {});
std::string evaluationJson(const std::vector<EvaluationRow>& rows, const std::vector<SettingEntry>& settings = {});

// Text as a JSON string: escapes, and bytes that are not UTF-8 become U+FFFD.
std::string jsonText(const std::string& text);

// The same outputs a row at a time: the CSV's header and one row's line; the JSON file's head,
// one row (the first without a comma before it), and the summaries that end it; the table. The
// writers hand their text to `write` a summary at a time.
std::string evaluationCsvHeader(const MoreColumns& more = nullptr);
std::string evaluationCsvLine(const EvaluationRow& row);
std::string evaluationJsonHead(const std::vector<SettingEntry>& settings = {});
std::string evaluationJsonRow(const EvaluationRow& row, bool first);
void writeEvaluationJsonTail(const std::vector<EvaluationSummary>& summaries, bool anyRows,
                             const std::function<void(const std::string&)>& write);
std::string evaluationTable(const std::vector<EvaluationSummary>& summaries,
                            const std::vector<SettingEntry>& settings = {});
void writeEvaluationTable(const std::vector<EvaluationSummary>& summaries,
                          const std::function<void(const std::string&)>& write,
                          const std::vector<SettingEntry>& settings = {});

}  // namespace features
