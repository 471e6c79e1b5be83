// Evaluation rows: CSV writing and reading, summaries, table, JSON and the all-or-nothing writer.
#include "engine/evaluate/evaluationReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>

#include "engine/evaluate/errorRecall.h"
#include "support/terminalText.h"

namespace features {

namespace {

// The positions of the columns of `columns` that the summaries average: those with a label.
std::vector<std::size_t> labelledColumns(const std::vector<EvaluationColumn>& columns) {
    // Each entry is an index into the table given, in table order. With labels on columns 2 and 5
    // alone the list is {2, 5}, so slot 1 of a summary's sums belongs to table column 5.
    std::vector<std::size_t> list;
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (columns[k].summaryLabel != nullptr) list.push_back(k);
    return list;
}

}  // namespace

// The list is built on the first call and shared after that. The index k that sums, defined,
// mean(k) and undefined(k) use counts places in this list, not in the column table, so a table
// lookup has to go through summaryColumns()[k].
const std::vector<std::size_t>& summaryColumns() {
    static const std::vector<std::size_t> positions = labelledColumns(evaluationColumnTable());
    return positions;
}

// These positions count from the start of the pose table. To find the value in a row, the size of
// evaluationColumnTable() must be added, as addPoseRow does.
const std::vector<std::size_t>& poseSummaryColumns() {
    static const std::vector<std::size_t> positions = labelledColumns(poseColumnTable());
    return positions;
}

namespace {

// A pair list's row in its summary: the pose error and the pose columns' means.
void addPoseRow(EvaluationSummary& summary, const EvaluationRow& row) {
    // The pose columns follow the table's columns in a row, so this is the index of the first of
    // them in row.numbers.
    const std::size_t at = evaluationColumnTable().size();
    summary.pose = true;
    // The error is kept whatever its value: a failed pair has to stay in the list so that
    // poseFailures counts it and the recall areas are taken over all pairs.
    summary.poseErrors.push_back(row.value("pose_error"));
    summary.matchedSum += row.value("matched");
    const std::vector<std::size_t>& columns = poseSummaryColumns();
    // The first row sizes both lists with zeros; for later rows the calls change nothing. A
    // summary without rows keeps them empty, which poseMean and the writers test for.
    summary.poseSums.resize(columns.size());
    summary.poseDefined.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const double value = row.numbers[at + columns[k]];
        // An undefined value is left out of both the sum and the count, since adding a NaN would
        // turn the whole mean into NaN. With values 2, NaN and 4 the sum is 6 over 2 pairs, so the
        // mean is 3 and one pair is reported as left out.
        if (std::isnan(value)) continue;
        summary.poseSums[k] += value;
        ++summary.poseDefined[k];
    }
}

std::string csvField(const std::string& text) {
    // Only a field holding a comma, a quote or a line break is quoted, and quotes inside it are
    // doubled: a"b becomes "a""b". Other fields go out unchanged.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) line += ',';
        line += csvField(fields[k]);
    }
    return line + "\n";
}

// Gives the text after the last slash, or the whole name without one: "set/i_dome" gives "i_dome".
// The i_ and v_ groups are recognised by this part, so folders in front of it don't matter.
std::string lastPart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

EvaluationSummary newSummary(const std::string& features, const char* group, const std::string& name) {
    EvaluationSummary summary;
    summary.features = features;
    summary.group = group;
    summary.name = name;
    return summary;
}

// Adds one row to one summary. The caller picks the summaries a row belongs to, so the same row is
// usually added to several. Lists are grown here and not in newSummary, so a summary that received
// no row has empty ones.
void addRow(EvaluationSummary& summary, const EvaluationRow& row) {
    ++summary.pairs;
    // A pose row also passes through the steps below, since it carries the table's columns as
    // well.
    if (row.holdsPose()) addPoseRow(summary, row);
    // One zero among the two values is enough to make the pair count as empty.
    if (std::min(row.value("common1"), row.value("common2")) == 0.0) ++summary.emptyPairs;
    const std::vector<std::size_t>& columns = summaryColumns();
    summary.cornerErrors.push_back(row.value("homography_error"));
    // The threshold list is taken from the extra column names once, and the per-threshold lists
    // are sized with it. Rows added later are read by that same layout, so the rows of one summary
    // must share their extra columns.
    if (row.more && summary.thresholds.empty()) {
        readThresholdColumns(*row.more, summary.thresholds);
        summary.thresholdErrors.resize(summary.thresholds.size());
        summary.thresholdAccuracySums.assign(summary.thresholds.size(), std::vector<double>(kHomographyThresholds));
    }
    // The subtraction is unsigned, so it relies on a row having at least the table's columns; a
    // shorter row would wrap to a huge count.
    const std::size_t more = row.fields.size() - evaluationColumnTable().size();
    // Only groups that lie wholly within the row are read. If a group were 4 columns wide, a row
    // with 6 extra columns would fill group 0 and stop, because group 1 needs 8.
    for (std::size_t g = 0; g < summary.thresholds.size() && (g + 1) * kThresholdColumns <= more; ++g) {
        // A group is laid out as makeEvaluationRow writes it: the corner error first, then one 0
        // or 1 for each pixel limit. The two places must be changed together.
        const std::size_t at = evaluationColumnTable().size() + g * kThresholdColumns;
        summary.thresholdErrors[g].push_back(row.numbers[at]);
        for (int t = 0; t < kHomographyThresholds; ++t)
            summary.thresholdAccuracySums[g][static_cast<std::size_t>(t)] +=
                row.numbers[at + 1 + static_cast<std::size_t>(t)];
    }
    summary.sums.resize(columns.size());
    summary.defined.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const double value = row.numbers[columns[k]];
        // As in addPoseRow, an undefined value counts in neither the sum nor the divisor;
        // undefined(k) later finds it as pairs minus defined.
        if (std::isnan(value)) continue;
        summary.sums[k] += value;
        ++summary.defined[k];
    }
}

// "auc 2, error 1": the columns some of whose pairs were left out of the mean, or empty.
std::string undefinedCounts(const EvaluationSummary& summary) {
    std::string text;
    // k runs over the summary slots, which is what undefined(k) expects; the label needs the
    // second lookup through summaryColumns() to reach the table.
    for (std::size_t k = 0; k < summaryColumns().size(); ++k) {
        if (summary.undefined(k) == 0) continue;
        text += std::string(text.empty() ? "" : ", ") + evaluationColumnTable()[summaryColumns()[k]].summaryLabel +
                " " + std::to_string(summary.undefined(k));
    }
    return text;
}

}  // namespace

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    // The loop has no step of its own: each branch moves `at` forward by the bytes it has used, so
    // a new branch must do so too or the loop would not end.
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++at;
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++at;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
        } else {
            std::size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            bool valid = length > 0 && at + length <= text.size();
            // The masks keep the code point's bits of the first byte. For the bytes c3 a9 the
            // length is 2 and the code starts as 3; the loop then makes it (3 << 6) | 0x29 = 0xe9.
            unsigned long code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0fu : c & 0x1fu;
            for (std::size_t k = 1; valid && k < length; ++k) {
                const unsigned char next = static_cast<unsigned char>(text[at + k]);
                // A following byte must have the form 10xxxxxx. The first that doesn't ends the
                // loop through `valid`. The length test above has already made sure that text[at +
                // k] lies within the text.
                valid = (next & 0xc0u) == 0x80u;
                code = (code << 6) | (next & 0x3fu);
            }
            // No overlong forms, surrogates or code points beyond U+10FFFF.
            valid = valid && !(length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) &&
                    !(length == 4 && (code < 0x10000 || code > 0x10ffff));
            if (valid) {
                // An accepted sequence is copied as its own bytes, not as an escape, so the JSON
                // holds UTF-8 text.
                out.append(text, at, length);
                at += length;
            } else {
                // Only one byte is replaced, and reading resumes at the next, so a broken sequence
                // doesn't swallow good text after it: c3 followed by 'A' gives the replacement
                // character and then A.
                out += "\\ufffd";
                ++at;
            }
        }
    }
    return out + "\"";
}

namespace {

// JSON has no way to write NaN or infinity, so these become null. A finite value is written with
// the caller's text, which keeps the digits the caller formatted.
std::string jsonNumber(const std::string& text, double value) { return std::isfinite(value) ? text : "null"; }

}  // namespace

const std::string& EvaluationRow::features() const {
    return fields[evaluationColumnIndex(ColumnSource::features)];
}
const std::string& EvaluationRow::sequence() const {
    return fields[evaluationColumnIndex(ColumnSource::sequence)];
}
// The view and the sequence position are held as doubles among the row's numbers, like the other
// numeric columns, and are cast back here.
int EvaluationRow::view() const { return static_cast<int>(numbers[evaluationColumnIndex(ColumnSource::view)]); }
long EvaluationRow::sequenceIndex() const {
    return static_cast<long>(numbers[evaluationColumnIndex(ColumnSource::sequenceIndex)]);
}
// Looks a column up by name, first in the table and then among the row's extra columns. A name
// found in neither gives NaN, so a caller can't tell a missing column from an undefined value.
double EvaluationRow::value(const char* column) const {
    const std::size_t k = evaluationColumnIndex(column);
    if (k < evaluationColumnTable().size()) return numbers[k];
    if (more) {
        const auto at = std::find(more->begin(), more->end(), column);
        // For a name outside the table k is taken to be the table's size, which is where the extra
        // columns begin. This relies on evaluationColumnIndex returning exactly that for an
        // unknown name.
        if (at != more->end()) return numbers[k + static_cast<std::size_t>(at - more->begin())];
    }
    return std::nan("");
}

// The kind of row is told from the names of its extra columns alone; a row without any is never a
// pose row.
bool EvaluationRow::holdsPose() const { return more && arePoseColumns(*more); }

// Builds the text fields first and then reads the numbers back from them. The numbers are
// therefore those the written text holds, not the full precision of the measures, and summaries
// agree with the printed rows.
EvaluationRow makeEvaluationRow(const std::string& features, const std::string& sequence, long sequenceIndex, int view,
                                const PairMeasures& m, const MoreColumns& more) {
    EvaluationRow row;
    for (const EvaluationColumn& column : evaluationColumnTable()) {
        switch (column.source) {
            case ColumnSource::features:
                row.fields.push_back(features);
                break;
            case ColumnSource::sequence:
                row.fields.push_back(sequence);
                break;
            case ColumnSource::view:
                row.fields.push_back(columnText(column, view));
                break;
            case ColumnSource::sequenceIndex:
                row.fields.push_back(columnText(column, static_cast<double>(sequenceIndex)));
                break;
            case ColumnSource::measure:
                row.fields.push_back(columnText(column, column.measure(m)));
                break;
        }
    }
    const std::size_t tableColumns = row.fields.size();
    // The same test as in holdsPose decides the layout, so a row given pose columns here is also
    // summed as a pose row later.
    if (more && arePoseColumns(*more)) {
        for (const EvaluationColumn& column : poseColumnTable()) row.fields.push_back(columnText(column, column.measure(m)));
        row.more = more;
    } else if (more) {
        // The extra errors have no table column of their own, so they borrow the text format of
        // homography_error, and so do the 0 and 1 flags after them.
        const EvaluationColumn& real = evaluationColumnTable()[evaluationColumnIndex("homography_error")];
        // `more` must name as many columns as are pushed here, in the same order: for each error,
        // itself and then one flag per pixel limit. value() finds an extra number by the position
        // of its name.
        for (double error : m.moreErrors) {
            row.fields.push_back(columnText(real, error));
            // The limit itself counts as within. Were the limits 1, 3 and 5, an error of 3 would
            // give 0, 1, 1. An infinite or NaN error fails each comparison and gives zeros.
            for (int t = 0; t < kHomographyThresholds; ++t)
                row.fields.push_back(columnText(real, error <= kHomographyThresholdPixels[t] ? 1.0 : 0.0));
        }
        row.more = more;
    }
    row.numbers.resize(row.fields.size());
    for (std::size_t k = 0; k < tableColumns; ++k)
        parseColumnText(evaluationColumnTable()[k], row.fields[k], row.numbers[k]);
    // The extra columns are not in the table, so strtod reads them directly; it also accepts the
    // texts "nan" and "inf".
    for (std::size_t k = tableColumns; k < row.fields.size(); ++k)
        row.numbers[k] = std::strtod(row.fields[k].c_str(), nullptr);
    return row;
}

// Sorts the rows by source, sequence position and view. On a position with two names the rows are
// left as they were; on a place held twice they have already been sorted when false is returned.
bool orderEvaluationRows(std::vector<EvaluationRow>& rows, std::string& problem) {
    std::map<std::string, std::size_t> sourceOrder;
    std::map<long, std::string> sequenceAt;
    for (const EvaluationRow& row : rows) {
        // emplace leaves an existing entry alone, so a source keeps the rank of its first row:
        // sources met as B, A, B get B = 0 and A = 1.
        sourceOrder.emplace(row.features(), sourceOrder.size());
        // The first name seen at a position is kept, and the returned entry is either that one or
        // the one just added, so a single comparison finds a conflict.
        auto known = sequenceAt.emplace(row.sequenceIndex(), row.sequence());
        if (known.first->second != row.sequence()) {
            problem = "sequence position " + std::to_string(row.sequenceIndex()) + " holds both " +
                      known.first->second + " and " + row.sequence();
            return false;
        }
    }
    // The loop above has entered the source of each row, so the [] lookup finds an existing rank
    // and never adds one.
    auto place = [&](const EvaluationRow& row) {
        return std::make_tuple(sourceOrder[row.features()], row.sequenceIndex(), row.view());
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const EvaluationRow& a, const EvaluationRow& b) { return place(a) < place(b); });
    // Equal places are neighbours once sorted, so comparing each row with the one before finds
    // every duplicate.
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (place(rows[k - 1]) == place(rows[k])) {
            problem = "view " + std::to_string(rows[k].view()) + " of " + rows[k].sequence() + " for " +
                      rows[k].features() + " appears twice";
            return false;
        }
    }
    return true;
}

// When no pair had a defined value this is 0 / 0, which gives NaN, the same answer as for a
// summary without rows. The JSON writer turns it into null.
double EvaluationSummary::mean(std::size_t k) const {
    return k < defined.size() ? sums[k] / static_cast<double>(defined[k]) : std::nan("");
}

// In a summary without rows `defined` is empty and the result is the pair count.
long EvaluationSummary::undefined(std::size_t k) const { return k < defined.size() ? pairs - defined[k] : pairs; }

// k is a slot of poseSummaryColumns(). The divisor is the number of pairs with a defined value,
// not all pairs.
double EvaluationSummary::poseMean(std::size_t k) const {
    return k < poseDefined.size() ? poseSums[k] / static_cast<double>(poseDefined[k]) : std::nan("");
}

long EvaluationSummary::poseFailures() const {
    long failures = 0;
    // Written as a negated comparison so that a NaN counts as a failure along with an infinite
    // error; `error >= infinity` would miss the NaN.
    for (double error : poseErrors)
        if (!(error < std::numeric_limits<double>::infinity())) ++failures;
    return failures;
}

double EvaluationSummary::poseAuc(int t) const { return errorRecallArea(poseErrors, kPoseAucDegrees[t]); }

double EvaluationSummary::poseMaa() const { return meanAccuracyUpTo(poseErrors, 10); }

double EvaluationSummary::homographyAuc(int t) const {
    return errorRecallArea(cornerErrors, kHomographyThresholdPixels[t]);
}

// g must be below thresholds.size(); it is not checked here.
double EvaluationSummary::thresholdAuc(std::size_t g, int t) const {
    return errorRecallArea(thresholdErrors[g], kHomographyThresholdPixels[t]);
}

// Picks the threshold whose areas have the highest mean over the pixel limits. An empty list gives
// 0, which is not a usable index, so callers test `thresholds` first.
std::size_t EvaluationSummary::bestThreshold() const {
    std::size_t best = 0;
    // Starting below zero lets a threshold with mean 0 be chosen. The strict comparison further
    // down keeps the earlier one on a tie: means 0.5, 0.6, 0.6 give index 1.
    double bestMean = -1;
    for (std::size_t g = 0; g < thresholds.size(); ++g) {
        double sum = 0;
        for (int t = 0; t < kHomographyThresholds; ++t) sum += thresholdAuc(g, t);
        if (sum / kHomographyThresholds > bestMean) {
            bestMean = sum / kHomographyThresholds;
            best = g;
        }
    }
    return best;
}

std::string homographyAucName(int t) { return "homography_auc" + std::to_string(kHomographyThresholdPixels[t]); }
std::string homographyAucLabel(int t) { return "hauc" + std::to_string(kHomographyThresholdPixels[t]); }

// Per source in row order: each sequence, then all pairs, then the i_ and v_ groups when any
// sequence's last name part starts so.
void EvaluationSummaries::add(const EvaluationRow& row) {
    // Only the current source is held open, so rows must arrive grouped by source and, within it,
    // by sequence. A source that came back later would get a second set of summaries.
    if (open_ && row.features() != all_.features) closeSource();
    if (row.holdsPose()) {
        // A pair list's pairs are not sequences: all of them, one summary.
        if (!open_) {
            open_ = pose_ = true;
            all_ = newSummary(row.features(), "all", "all pairs");
        }
        addRow(all_, row);
        return;
    }
    if (!open_) {
        open_ = true;
        const std::string& features = row.features();
        all_ = newSummary(features, "all", "all pairs");
        // Both group summaries are started for every such source, before it is known whether a
        // sequence belongs to them; closeSource drops those that received no pair.
        illumination_ = newSummary(features, "i_", "i_ sequences");
        viewpoint_ = newSummary(features, "v_", "v_ sequences");
        one_ = newSummary(features, "sequence", row.sequence());
        index_ = row.sequenceIndex();
    } else if (row.sequenceIndex() != index_) {
        // A new position means the sequence is complete. It is stored at once, which puts the
        // sequences ahead of the totals that closeSource adds.
        done_.push_back(one_);
        one_ = newSummary(row.features(), "sequence", row.sequence());
        index_ = row.sequenceIndex();
    }
    addRow(one_, row);
    addRow(all_, row);
    // one_ has been switched to this row's sequence by now, so its name decides the group. A part
    // shorter than two characters simply matches neither prefix.
    const std::string part = lastPart(one_.name);
    if (part.compare(0, 2, "i_") == 0) addRow(illumination_, row);
    if (part.compare(0, 2, "v_") == 0) addRow(viewpoint_, row);
}

void EvaluationSummaries::closeSource() {
    // Nothing is open before the first row or after a previous close, so a repeated call, and with
    // it a repeated finish(), adds nothing twice.
    if (!open_) return;
    if (pose_) {
        done_.push_back(all_);
        open_ = pose_ = false;
        return;
    }
    // The table relies on this order: last sequence, all pairs, then the groups. The sequence
    // comes first, so a total always has a summary before it.
    done_.push_back(one_);
    done_.push_back(all_);
    if (illumination_.pairs > 0) done_.push_back(illumination_);
    if (viewpoint_.pairs > 0) done_.push_back(viewpoint_);
    // The summaries themselves are not cleared, because add() replaces them when it opens the next
    // source.
    open_ = false;
}

// The last source has no following row to close it, so its summaries appear only after this call.
// The reference points into this object and is valid no longer than it.
const std::vector<EvaluationSummary>& EvaluationSummaries::finish() {
    closeSource();
    return done_;
}

std::string evaluationCsvHeader(const MoreColumns& more) {
    if (!more) return csvLine(evaluationColumns());
    std::vector<std::string> names = evaluationColumns();
    names.insert(names.end(), more->begin(), more->end());
    return csvLine(names);
}
std::string evaluationCsvLine(const EvaluationRow& row) { return csvLine(row.fields); }

std::string evaluationCsv(const std::vector<EvaluationRow>& rows, const MoreColumns& more) {
    // Without explicit extra columns the header takes those of the first row, so that it matches
    // the lines below; the rows are expected to share one set.
    std::string text = evaluationCsvHeader(more || rows.empty() ? more : rows[0].more);
    for (const EvaluationRow& row : rows) text += evaluationCsvLine(row);
    return text;
}

namespace {

std::string fixedText(double value) {
    // The largest double has 309 digits before the point; with a sign, the point, six decimals and
    // the ending zero it needs 318 bytes, so the text is never cut.
    char number[400];
    snprintf(number, sizeof number, "%.6f", value);
    return jsonNumber(number, value);
}

// Each threshold's accuracy means and areas, and the best threshold, for a threshold list.
std::string thresholdJson(const EvaluationSummary& s) {
    std::string text;
    for (std::size_t g = 0; g < s.thresholds.size(); ++g) {
        // The threshold's own text ends the key, so a threshold written as 0.5 gives keys ending
        // in _t0.5.
        const std::string suffix = "_t" + s.thresholds[g];
        for (int t = 0; t < kHomographyThresholds; ++t)
            text += ", " + jsonText("homography_accuracy" + std::to_string(kHomographyThresholdPixels[t]) + suffix) +
                    ": " +
                    fixedText(s.thresholdAccuracySums[g][static_cast<std::size_t>(t)] / static_cast<double>(s.pairs));
        for (int t = 0; t < kHomographyThresholds; ++t)
            text += ", " + jsonText(homographyAucName(t) + suffix) + ": " + fixedText(s.thresholdAuc(g, t));
    }
    // The threshold goes in without quotes and so must read as a JSON number. The test for an
    // empty list is needed because bestThreshold() returns 0 then too.
    if (!s.thresholds.empty()) text += ", \"best_ransac_threshold\": " + s.thresholds[s.bestThreshold()];
    return text;
}

// A pair list's summary after its source and group.
std::string poseJson(const EvaluationSummary& s) {
    std::string text = ", \"pairs\": " + std::to_string(s.pairs) + ", \"pose_failures\": " +
                       std::to_string(s.poseFailures());
    std::string undefined;
    for (std::size_t m = 0; m < poseSummaryColumns().size(); ++m) {
        // poseDefined is empty for a summary without rows, hence the test of m before it is read.
        const long count = s.pairs - (m < s.poseDefined.size() ? s.poseDefined[m] : 0);
        if (count == 0) continue;
        undefined += std::string(undefined.empty() ? "" : ", ") +
                     jsonText(poseColumnTable()[poseSummaryColumns()[m]].name) + ": " + std::to_string(count);
    }
    text += ", \"pairs_undefined\": {" + undefined + "}";
    for (int t = 0; t < kPoseAucs; ++t)
        text += ", \"pose_auc" + std::to_string(kPoseAucDegrees[t]) + "\": " + fixedText(s.poseAuc(t));
    text += ", \"pose_maa10\": " + fixedText(s.poseMaa());
    text += ", \"matched\": " + fixedText(s.pairs > 0 ? s.matchedSum / static_cast<double>(s.pairs) : 0.0);
    for (std::size_t m = 0; m < poseSummaryColumns().size(); ++m)
        text += ", " + jsonText(poseColumnTable()[poseSummaryColumns()[m]].name) + ": " + fixedText(s.poseMean(m));
    return text;
}

// The sweep over a threshold list for all pairs of one source: each threshold's accuracies and
// areas, and the one with the best mean area.
std::string thresholdTable(const EvaluationSummary& s) {
    // The empty text tells writeEvaluationTable to leave the sweep out together with its blank
    // lines.
    if (s.thresholds.empty()) return "";
    // The length of the heading "threshold"; longer threshold texts widen the column.
    std::size_t width = 9;
    for (const std::string& threshold : s.thresholds) width = std::max(width, threshold.size());
    const int w = static_cast<int>(width);
    char line[1024];
    snprintf(line, sizeof line, "  %-*s", w, "threshold");
    std::string text = "  homography by RANSAC threshold, all pairs:\n" + std::string(line);
    for (int t = 0; t < kHomographyThresholds; ++t) {
        snprintf(line, sizeof line, " %6s", ("h" + std::to_string(kHomographyThresholdPixels[t])).c_str());
        text += line;
    }
    for (int t = 0; t < kHomographyThresholds; ++t) {
        snprintf(line, sizeof line, " %6s", homographyAucLabel(t).c_str());
        text += line;
    }
    text += "\n";
    for (std::size_t g = 0; g < s.thresholds.size(); ++g) {
        snprintf(line, sizeof line, "  %-*s", w, s.thresholds[g].c_str());
        text += line;
        for (int t = 0; t < kHomographyThresholds; ++t) {
            // Each accuracy is the share of all the pairs whose flag was 1: flags 1, 0, 1, 1 print
            // as 0.7500.
            snprintf(line, sizeof line, " %6.4f",
                     s.thresholdAccuracySums[g][static_cast<std::size_t>(t)] / static_cast<double>(s.pairs));
            text += line;
        }
        for (int t = 0; t < kHomographyThresholds; ++t) {
            snprintf(line, sizeof line, " %6.4f", s.thresholdAuc(g, t));
            text += line;
        }
        text += "\n";
    }
    return text + "  best mean homography AUC: threshold " + s.thresholds[s.bestThreshold()] + "\n";
}

std::vector<EvaluationSummary> summarise(const std::vector<EvaluationRow>& rows) {
    EvaluationSummaries summaries;
    for (const EvaluationRow& row : rows) summaries.add(row);
    // finish() refers to a list inside the local object, so the list is copied into the result
    // before that object goes away.
    return summaries.finish();
}

}  // namespace

std::vector<EvaluationSummary> summariseEvaluation(const std::vector<EvaluationRow>& rows) { return summarise(rows); }

std::string evaluationTable(const std::vector<EvaluationRow>& rows, const std::vector<SettingEntry>& settings) {
    return evaluationTable(summarise(rows), settings);
}

std::string evaluationTable(const std::vector<EvaluationSummary>& summaries,
                            const std::vector<SettingEntry>& settings) {
    std::string text;
    // The streaming writer is the one place where the table is laid out; this form only joins its
    // pieces.
    writeEvaluationTable(
        summaries, [&text](const std::string& piece) { text += piece; }, settings);
    return text;
}

namespace {

std::string poseAucLabel(int t) { return "auc" + std::to_string(kPoseAucDegrees[t]); }

// A pair list's table: one line per source, the papers' pose figures first.
void writePoseTable(const std::vector<EvaluationSummary>& summaries,
                    const std::function<void(const std::string&)>& write, const std::vector<SettingEntry>& settings) {
    // The length of the heading "features". Names are measured in their printable form, since that
    // is what is printed and it may differ in length from the raw name.
    std::size_t width = 8;
    for (const EvaluationSummary& s : summaries) width = std::max(width, printableText(s.features).size());
    const int w = static_cast<int>(width);
    char line[1024];
    std::string text;
    snprintf(line, sizeof line, "  %-*s %5s", w, "features", "pairs");
    text += line;
    for (int t = 0; t < kPoseAucs; ++t) {
        snprintf(line, sizeof line, " %6s", poseAucLabel(t).c_str());
        text += line;
    }
    snprintf(line, sizeof line, " %6s %6s %8s", "maa10", "failed", "matched");
    text += line;
    for (std::size_t c : poseSummaryColumns()) {
        const EvaluationColumn& column = poseColumnTable()[c];
        snprintf(line, sizeof line, " %*s", column.summaryWidth, column.summaryLabel);
        text += line;
    }
    text += "\n";
    // Gathered while the rows are written and printed after them, so that the notes don't break up
    // the table.
    std::string leftOut;
    for (const EvaluationSummary& s : summaries) {
        snprintf(line, sizeof line, "  %-*s %5ld", w, printableText(s.features).c_str(), s.pairs);
        text += line;
        for (int t = 0; t < kPoseAucs; ++t) {
            snprintf(line, sizeof line, " %6.4f", s.poseAuc(t));
            text += line;
        }
        snprintf(line, sizeof line, " %6.4f %6ld %8.1f", s.poseMaa(), s.poseFailures(),
                 s.pairs > 0 ? s.matchedSum / static_cast<double>(s.pairs) : 0.0);
        text += line;
        std::string undefined;
        for (std::size_t m = 0; m < poseSummaryColumns().size(); ++m) {
            const EvaluationColumn& column = poseColumnTable()[poseSummaryColumns()[m]];
            // Means of count columns are shown with one decimal and the others with four; both
            // formats take the width from the column, which keeps them under their headings.
            snprintf(line, sizeof line, column.kind == ColumnKind::count ? " %*.1f" : " %*.4f", column.summaryWidth,
                     s.poseMean(m));
            text += line;
            const long count = s.pairs - (m < s.poseDefined.size() ? s.poseDefined[m] : 0);
            if (count > 0)
                undefined += std::string(undefined.empty() ? "" : ", ") + column.summaryLabel + " " +
                             std::to_string(count);
        }
        text += "\n";
        if (!undefined.empty()) leftOut += "  " + printableText(s.features) + ": " + undefined + "\n";
        // One piece goes out per source, the first with the heading line in front. Clearing the
        // text keeps the notes below from repeating what has been written.
        write(text);
        text.clear();
    }
    if (!leftOut.empty()) text += "\npairs left out of a mean, their value undefined:\n" + leftOut;
    if (!summaries.empty())
        text +=
            "\nauc<t>: area under the recall curve of the pose error (the larger of the rotation and\n"
            "translation angles) up to t degrees, over all pairs; maa10: the mean over 1 to 10 degrees of the\n"
            "share of pairs within; failed: pairs without a pose; matched: matches the pose is estimated from,\n"
            "inliers: the pose's inliers, ep<t>: share of the matches within t of the true epipolar geometry;\n"
            "means over pairs\n";
    // The blank line is wanted only between the table and the settings, so without summaries the
    // settings begin the text.
    if (!settings.empty()) text += (summaries.empty() ? "" : "\n") + printableText(settingsLine(settings)) + "\n";
    write(text);
}

}  // namespace

void writeEvaluationTable(const std::vector<EvaluationSummary>& summaries,
                          const std::function<void(const std::string&)>& write,
                          const std::vector<SettingEntry>& settings) {
    // The first summary decides the layout for the whole list, so pose and homography summaries
    // must not be mixed in one call.
    if (!summaries.empty() && summaries[0].pose) {
        writePoseTable(summaries, write, settings);
        return;
    }
    // The length of "i_ sequences" and "v_ sequences", the longest of the fixed names.
    std::size_t width = 12;
    for (const EvaluationSummary& s : summaries) width = std::max(width, s.name.size());
    const int w = static_cast<int>(width);
    std::string text;
    char line[1024];
    long emptyPairs = 0;
    std::string leftOut, sweep;
    for (std::size_t k = 0; k < summaries.size(); ++k) {
        const EvaluationSummary& s = summaries[k];
        // Summaries of one source lie next to each other, so a change of name from the one before
        // starts a new block with its own heading.
        if (k == 0 || summaries[k - 1].features != s.features) {
            if (k > 0) text += "\n";
            text += "features: " + s.features + "\n";
            snprintf(line, sizeof line, "  %-*s %5s", w, "sequence", "pairs");
            text += line;
            for (std::size_t c : summaryColumns()) {
                const EvaluationColumn& column = evaluationColumnTable()[c];
                snprintf(line, sizeof line, " %*s", column.summaryWidth, column.summaryLabel);
                text += line;
            }
            for (int t = 0; t < kHomographyThresholds; ++t) {
                snprintf(line, sizeof line, " %6s", homographyAucLabel(t).c_str());
                text += line;
            }
            text += "\n";
        }
        // Sets the totals apart from the sequences above them with one blank line. Any group but
        // "sequence" reads the entry before it, so the list must begin with a sequence, as
        // closeSource's order ensures.
        if (s.group != "sequence" && summaries[k - 1].group == "sequence") text += "\n";
        const std::string name = printableText(s.name);
        snprintf(line, sizeof line, "  %-*s %5ld", w, name.c_str(), s.pairs);
        text += line;
        for (std::size_t m = 0; m < summaryColumns().size(); ++m) {
            snprintf(line, sizeof line, " %*.4f", evaluationColumnTable()[summaryColumns()[m]].summaryWidth, s.mean(m));
            text += line;
        }
        for (int t = 0; t < kHomographyThresholds; ++t) {
            snprintf(line, sizeof line, " %6.4f", s.homographyAuc(t));
            text += line;
        }
        text += "\n";
        // The notes under a block describe all pairs, but the i_ and v_ lines may still follow, so
        // the figures are kept until the block's last line.
        if (s.group == "all") {
            emptyPairs = s.emptyPairs;
            leftOut = undefinedCounts(s);
            sweep = thresholdTable(s);
        }
        // True for the last summary of a source, whichever group that is: v_, i_ or all.
        if (k + 1 == summaries.size() || summaries[k + 1].features != s.features) {
            if (!sweep.empty()) text += "\n" + sweep + "\n";
            text += "  pairs without common features (m = 0): " + std::to_string(emptyPairs) + "\n";
            if (!leftOut.empty()) text += "  pairs left out of a mean, their value undefined: " + leftOut + "\n";
        }
        write(text);
        text.clear();
    }
    if (!summaries.empty())
        text +=
            "\nrep: repeatability, ms: matching score, mma<t>: mean matching accuracy within t pixels,\n"
            "auc: area under the ROC curve, error: mean match error in pixels,\n"
            "h<t>: homography accuracy, the estimate's corners within t pixels,\n"
            "d<t>: the same for the least-squares fit through all the estimate's matches; means over pairs,\n"
            "hauc<t>: area under the recall curve of the estimate's corner error up to t pixels, over all pairs\n";
    if (!settings.empty()) text += (summaries.empty() ? "" : "\n") + printableText(settingsLine(settings)) + "\n";
    write(text);
}

// Head, rows and tail form one document when written in turn. The head leaves the "rows" array
// open for evaluationJsonRow, and writeEvaluationJsonTail closes it.
std::string evaluationJsonHead(const std::vector<SettingEntry>& settings) {
    if (settings.empty()) return "{\n  \"rows\": [";
    return "{\n  \"settings\": " + settingsJsonObject(settings, 4) + ",\n  \"rows\": [";
}

std::string evaluationJsonRow(const EvaluationRow& row, bool first) {
    const std::vector<std::string>& columns = evaluationColumns();
    // Each row brings the comma that parts it from the row before, so rows can be written one at a
    // time without knowing which is last. `first` must be true for the first row only.
    std::string text = first ? "\n    {" : ",\n    {";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) text += ", ";
        text += jsonText(columns[k]) + ": ";
        // Name columns are written as JSON strings. The others reuse the CSV text as a bare
        // number, so both outputs show the same digits.
        text += evaluationColumnTable()[k].kind == ColumnKind::name ? jsonText(row.fields[k])
                                                                    : jsonNumber(row.fields[k], row.numbers[k]);
    }
    // The loop goes on past the table's columns into the extra ones, whose names start at 0 in
    // `more`. Without extra columns the test of row.more ends it at once.
    for (std::size_t k = columns.size(); row.more && k < row.fields.size(); ++k)
        text += ", " + jsonText((*row.more)[k - columns.size()]) + ": " + jsonNumber(row.fields[k], row.numbers[k]);
    return text + "}";
}

void writeEvaluationJsonTail(const std::vector<EvaluationSummary>& summaries, bool anyRows,
                             const std::function<void(const std::string&)>& write) {
    // anyRows must say whether a row was really written: it puts the closing bracket on its own
    // line after rows, or right after the opening one to give an empty array.
    std::string text = anyRows ? "\n  ],\n  \"summaries\": [" : "],\n  \"summaries\": [";
    for (std::size_t k = 0; k < summaries.size(); ++k) {
        const EvaluationSummary& s = summaries[k];
        text += k == 0 ? "\n    {" : ",\n    {";
        text += "\"features\": " + jsonText(s.features) + ", \"group\": " + jsonText(s.group);
        // A pose summary has its own set of keys. The summary is complete after poseJson, so the
        // homography keys below are skipped.
        if (s.pose) {
            text += poseJson(s) + "}";
            write(text);
            text.clear();
            continue;
        }
        if (s.group == "sequence") text += ", \"sequence\": " + jsonText(s.name);
        text += ", \"pairs\": " + std::to_string(s.pairs) +
                ", \"pairs_without_common_features\": " + std::to_string(s.emptyPairs);
        std::string undefined;
        // Only columns with pairs left out are listed, so a source with all values defined gets an
        // empty object.
        for (std::size_t m = 0; m < summaryColumns().size(); ++m) {
            if (s.undefined(m) == 0) continue;
            undefined += std::string(undefined.empty() ? "" : ", ") +
                         jsonText(evaluationColumnTable()[summaryColumns()[m]].name) + ": " +
                         std::to_string(s.undefined(m));
        }
        text += ", \"pairs_undefined\": {" + undefined + "}";
        for (std::size_t m = 0; m < summaryColumns().size(); ++m) {
            const EvaluationColumn& column = evaluationColumnTable()[summaryColumns()[m]];
            // A column without any defined value has a NaN mean and is written as null, so the key
            // is present in every homography summary.
            const double mean = s.mean(m);
            text += ", " + jsonText(column.name) + ": " + jsonNumber(columnText(column, mean), mean);
        }
        for (int t = 0; t < kHomographyThresholds; ++t) {
            const double area = s.homographyAuc(t);
            char number[64];
            snprintf(number, sizeof number, "%.6f", area);
            text += ", " + jsonText(homographyAucName(t)) + ": " + jsonNumber(number, area);
        }
        text += thresholdJson(s);
        text += "}";
        write(text);
        text.clear();
    }
    text += summaries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    write(text);
}

// The whole document in memory, put together from the same three steps that serve writing a row at
// a time, so both ways give the same text for the same rows.
std::string evaluationJson(const std::vector<EvaluationRow>& rows, const std::vector<SettingEntry>& settings) {
    std::string text = evaluationJsonHead(settings);
    for (std::size_t r = 0; r < rows.size(); ++r) text += evaluationJsonRow(rows[r], r == 0);
    writeEvaluationJsonTail(summarise(rows), !rows.empty(), [&text](const std::string& piece) { text += piece; });
    return text;
}

}  // namespace features
