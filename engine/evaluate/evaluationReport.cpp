// Evaluation rows: CSV writing and reading, summaries, table, JSON and the all-or-nothing writer.
#include "engine/evaluate/evaluationReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "support/terminalText.h"

namespace features {

const std::vector<std::size_t>& summaryColumns() {
    static const std::vector<std::size_t> positions = [] {
        std::vector<std::size_t> list;
        const std::vector<EvaluationColumn>& columns = evaluationColumnTable();
        for (std::size_t k = 0; k < columns.size(); ++k)
            if (columns[k].summaryLabel != nullptr) list.push_back(k);
        return list;
    }();
    return positions;
}

namespace {

bool parseField(std::size_t column, const std::string& text, double& value) {
    return parseColumnText(evaluationColumnTable()[column], text, value);
}

std::string csvField(const std::string& text) {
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

// Splits CSV text into records of fields; quoted fields may hold commas, quotes and line breaks.
bool splitCsv(const std::string& text, std::vector<std::vector<std::string>>& records, std::string& problem) {
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, fieldStarted = false;
    long line = 1;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"') {
                if (at + 1 < text.size() && text[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else {
                    quoted = false;
                    if (at + 1 < text.size() && text[at + 1] != ',' && text[at + 1] != '\n' && text[at + 1] != '\r') {
                        problem = "line " + std::to_string(line) + ": text after a closing quote";
                        return false;
                    }
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == '"') {
            problem = "line " + std::to_string(line) + ": a quote inside an unquoted field";
            return false;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            if (c == '\r') ++at;
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            fieldStarted = false;
            ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        problem = "an unclosed quote";
        return false;
    }
    if (fieldStarted || !record.empty()) {
        problem = "line " + std::to_string(line) + " does not end with a line break";
        return false;
    }
    return true;
}

using Summary = EvaluationSummary;

void addRow(Summary& summary, const EvaluationRow& row) {
    ++summary.pairs;
    if (std::min(row.value("common1"), row.value("common2")) == 0.0) ++summary.emptyPairs;
    const std::vector<std::size_t>& columns = summaryColumns();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const double value = row.numbers[columns[k]];
        if (std::isnan(value)) continue;
        summary.sums[k] += value;
        ++summary.defined[k];
    }
}

// "auc 2, error 1": the columns some of whose pairs were left out of the mean, or empty.
std::string undefinedCounts(const Summary& summary) {
    std::string text;
    for (std::size_t k = 0; k < summaryColumns().size(); ++k) {
        if (summary.undefined(k) == 0) continue;
        text += std::string(text.empty() ? "" : ", ") + evaluationColumnTable()[summaryColumns()[k]].summaryLabel +
                " " + std::to_string(summary.undefined(k));
    }
    return text;
}

std::string lastPart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Per source in row order: each sequence, then all pairs, then the i_ and v_ groups when any
// sequence's last name part starts so.
std::vector<Summary> summarise(const std::vector<EvaluationRow>& rows) {
    std::vector<Summary> summaries;
    std::size_t at = 0;
    while (at < rows.size()) {
        const std::string& features = rows[at].features();
        Summary all{features, "all", "all pairs"};
        Summary illumination{features, "i_", "i_ sequences"};
        Summary viewpoint{features, "v_", "v_ sequences"};
        for (; at < rows.size() && rows[at].features() == features;) {
            const std::string& sequence = rows[at].sequence();
            const long index = rows[at].sequenceIndex();
            Summary one{features, "sequence", sequence};
            for (; at < rows.size() && rows[at].features() == features && rows[at].sequenceIndex() == index; ++at) {
                addRow(one, rows[at]);
                addRow(all, rows[at]);
                const std::string part = lastPart(sequence);
                if (part.compare(0, 2, "i_") == 0) addRow(illumination, rows[at]);
                if (part.compare(0, 2, "v_") == 0) addRow(viewpoint, rows[at]);
            }
            summaries.push_back(one);
        }
        summaries.push_back(all);
        if (illumination.pairs > 0) summaries.push_back(illumination);
        if (viewpoint.pairs > 0) summaries.push_back(viewpoint);
    }
    return summaries;
}

// JSON text: escapes, and bytes that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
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
            unsigned long code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0fu : c & 0x1fu;
            for (std::size_t k = 1; valid && k < length; ++k) {
                const unsigned char next = static_cast<unsigned char>(text[at + k]);
                valid = (next & 0xc0u) == 0x80u;
                code = (code << 6) | (next & 0x3fu);
            }
            // No overlong forms, surrogates or code points beyond U+10FFFF.
            valid = valid && !(length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) &&
                    !(length == 4 && (code < 0x10000 || code > 0x10ffff));
            if (valid) {
                out.append(text, at, length);
                at += length;
            } else {
                out += "\\ufffd";
                ++at;
            }
        }
    }
    return out + "\"";
}

std::string jsonNumber(const std::string& text, double value) { return std::isfinite(value) ? text : "null"; }

}  // namespace

const std::string& EvaluationRow::features() const {
    return fields[evaluationColumnIndex(ColumnSource::features)];
}
const std::string& EvaluationRow::sequence() const {
    return fields[evaluationColumnIndex(ColumnSource::sequence)];
}
int EvaluationRow::view() const { return static_cast<int>(numbers[evaluationColumnIndex(ColumnSource::view)]); }
long EvaluationRow::sequenceIndex() const {
    return static_cast<long>(numbers[evaluationColumnIndex(ColumnSource::sequenceIndex)]);
}
double EvaluationRow::value(const char* column) const { return numbers[evaluationColumnIndex(column)]; }

EvaluationRow makeEvaluationRow(const std::string& features, const std::string& sequence, long sequenceIndex, int view,
                                const PairMeasures& m) {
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
    row.numbers.resize(row.fields.size());
    for (std::size_t k = 0; k < row.fields.size(); ++k) parseField(k, row.fields[k], row.numbers[k]);
    return row;
}

bool parseEvaluationCsv(const std::string& text, std::vector<EvaluationRow>& rows, std::string& problem) {
    std::vector<std::vector<std::string>> records;
    if (!splitCsv(text, records, problem)) return false;
    const std::vector<std::string>& columns = evaluationColumns();
    if (records.empty() || records[0] != columns) {
        problem = "the first line is not the evaluation header";
        return false;
    }
    std::vector<EvaluationRow> parsed;
    for (std::size_t r = 1; r < records.size(); ++r) {
        EvaluationRow row;
        row.fields = records[r];
        if (row.fields.size() != columns.size()) {
            problem = "row " + std::to_string(r) + " has " + std::to_string(row.fields.size()) + " fields, not " +
                      std::to_string(columns.size());
            return false;
        }
        row.numbers.resize(columns.size());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (!parseField(k, row.fields[k], row.numbers[k]) ||
                (evaluationColumnTable()[k].source == ColumnSource::features && row.fields[k].empty())) {
                problem = "row " + std::to_string(r) + ": bad " + columns[k];
                return false;
            }
        }
        if (row.view() < 2) {
            problem = "row " + std::to_string(r) + ": view below 2";
            return false;
        }
        parsed.push_back(row);
    }
    rows.insert(rows.end(), parsed.begin(), parsed.end());
    return true;
}

bool orderEvaluationRows(std::vector<EvaluationRow>& rows, std::string& problem) {
    std::map<std::string, std::size_t> sourceOrder;
    std::map<long, std::string> sequenceAt;
    for (const EvaluationRow& row : rows) {
        sourceOrder.emplace(row.features(), sourceOrder.size());
        auto known = sequenceAt.emplace(row.sequenceIndex(), row.sequence());
        if (known.first->second != row.sequence()) {
            problem = "sequence position " + std::to_string(row.sequenceIndex()) + " holds both " +
                      known.first->second + " and " + row.sequence();
            return false;
        }
    }
    auto place = [&](const EvaluationRow& row) {
        return std::make_tuple(sourceOrder[row.features()], row.sequenceIndex(), row.view());
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const EvaluationRow& a, const EvaluationRow& b) { return place(a) < place(b); });
    for (std::size_t k = 1; k < rows.size(); ++k) {
        if (place(rows[k - 1]) == place(rows[k])) {
            problem = "view " + std::to_string(rows[k].view()) + " of " + rows[k].sequence() + " for " +
                      rows[k].features() + " appears twice";
            return false;
        }
    }
    return true;
}

std::string evaluationCsv(const std::vector<EvaluationRow>& rows) {
    std::string text = csvLine(evaluationColumns());
    for (const EvaluationRow& row : rows) text += csvLine(row.fields);
    return text;
}

std::string evaluationTable(const std::vector<EvaluationRow>& rows) {
    const std::vector<Summary> summaries = summarise(rows);
    std::size_t width = 12;
    for (const Summary& s : summaries) width = std::max(width, s.name.size());
    const int w = static_cast<int>(width);
    std::string text;
    char line[1024];
    long emptyPairs = 0;
    std::string leftOut;
    for (std::size_t k = 0; k < summaries.size(); ++k) {
        const Summary& s = summaries[k];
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
            text += "\n";
        }
        if (s.group != "sequence" && summaries[k - 1].group == "sequence") text += "\n";
        const std::string name = printableText(s.name);
        snprintf(line, sizeof line, "  %-*s %5ld", w, name.c_str(), s.pairs);
        text += line;
        for (std::size_t m = 0; m < summaryColumns().size(); ++m) {
            snprintf(line, sizeof line, " %*.4f", evaluationColumnTable()[summaryColumns()[m]].summaryWidth, s.mean(m));
            text += line;
        }
        text += "\n";
        if (s.group == "all") {
            emptyPairs = s.emptyPairs;
            leftOut = undefinedCounts(s);
        }
        if (k + 1 == summaries.size() || summaries[k + 1].features != s.features) {
            text += "  pairs without common features (m = 0): " + std::to_string(emptyPairs) + "\n";
            if (!leftOut.empty()) text += "  pairs left out of a mean, their value undefined: " + leftOut + "\n";
        }
    }
    if (!summaries.empty())
        text +=
            "\nrep: repeatability, ms: matching score, mma<t>: mean matching accuracy within t pixels,\n"
            "auc: area under the ROC curve, error: mean match error in pixels,\n"
            "h<t>: homography accuracy, the estimate's corners within t pixels; means over pairs\n";
    return text;
}

std::string evaluationJson(const std::vector<EvaluationRow>& rows) {
    const std::vector<std::string>& columns = evaluationColumns();
    std::string text = "{\n  \"rows\": [";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        text += r == 0 ? "\n    {" : ",\n    {";
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (k > 0) text += ", ";
            text += jsonString(columns[k]) + ": ";
            text += evaluationColumnTable()[k].kind == ColumnKind::name
                        ? jsonString(rows[r].fields[k])
                        : jsonNumber(rows[r].fields[k], rows[r].numbers[k]);
        }
        text += "}";
    }
    text += rows.empty() ? "],\n  \"summaries\": [" : "\n  ],\n  \"summaries\": [";
    const std::vector<Summary> summaries = summarise(rows);
    for (std::size_t k = 0; k < summaries.size(); ++k) {
        const Summary& s = summaries[k];
        text += k == 0 ? "\n    {" : ",\n    {";
        text += "\"features\": " + jsonString(s.features) + ", \"group\": " + jsonString(s.group);
        if (s.group == "sequence") text += ", \"sequence\": " + jsonString(s.name);
        text += ", \"pairs\": " + std::to_string(s.pairs) +
                ", \"pairs_without_common_features\": " + std::to_string(s.emptyPairs);
        std::string undefined;
        for (std::size_t m = 0; m < summaryColumns().size(); ++m) {
            if (s.undefined(m) == 0) continue;
            undefined += std::string(undefined.empty() ? "" : ", ") +
                         jsonString(evaluationColumnTable()[summaryColumns()[m]].name) + ": " +
                         std::to_string(s.undefined(m));
        }
        text += ", \"pairs_undefined\": {" + undefined + "}";
        for (std::size_t m = 0; m < summaryColumns().size(); ++m) {
            const EvaluationColumn& column = evaluationColumnTable()[summaryColumns()[m]];
            const double mean = s.mean(m);
            text += ", " + jsonString(column.name) + ": " + jsonNumber(columnText(column, mean), mean);
        }
        text += "}";
    }
    text += summaries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return text;
}

std::vector<EvaluationSummary> summariseEvaluation(const std::vector<EvaluationRow>& rows) { return summarise(rows); }

}  // namespace features
