// The evaluation CSV's records split as they come: quoted fields may hold commas, quotes and line
// breaks; a record longer than kMaxEvaluationRowBytes is refused before it is held.
#include "engine/evaluate/evaluationCsvReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace features {

// A buffer of at least one byte is needed: asked for zero bytes, `read` would return 0, which peek
// takes for the end of the input.
EvaluationCsvReader::EvaluationCsvReader(std::function<std::size_t(char*, std::size_t)> read,
                                         std::size_t bufferBytes)
    : read_(std::move(read)), buffer_(std::max<std::size_t>(bufferBytes, 1)) {}

// Returns the next byte without consuming it, or -1 at the end. The buffer is refilled only once
// it is used up, so looking one byte ahead also works across a refill.
int EvaluationCsvReader::peek() {
    if (at_ == end_) {
        at_ = 0;
        end_ = read_(buffer_.data(), buffer_.size());
        if (end_ == 0) return -1;
    }
    // Without the cast, a byte of 0x80 or more, as in UTF-8 names, could come out negative and be
    // taken for the end.
    return static_cast<unsigned char>(buffer_[at_]);
}

int EvaluationCsvReader::take() {
    const int c = peek();
    if (c >= 0) {
        ++at_;
        // at_ starts again with every refill, while offset_ keeps counting over the whole input.
        // Row offsets and lengths are built on offset_.
        ++offset_;
    }
    return c;
}

// Splits one record, a byte at a time. False means either the end of the input, with problem_ left
// as it was, or a fault described in problem_, and the callers tell the two apart by that text.
bool EvaluationCsvReader::nextRecord(std::vector<std::string>& fields) {
    fields.clear();
    recordStart_ = offset_;
    if (peek() < 0) return false;
    std::string field;
    bool quoted = false, fieldStarted = false;
    for (;;) {
        // Tested before each byte, so a quote that is never closed can't gather the rest of the
        // input into one field.
        if (offset_ - recordStart_ > kMaxEvaluationRowBytes) {
            problem_ = "line " + std::to_string(line_) + ": a row longer than 1 MiB";
            return false;
        }
        const int c = take();
        if (c < 0) {
            problem_ = quoted ? "an unclosed quote" : "line " + std::to_string(line_) + " does not end with a line break";
            return false;
        }
        if (quoted) {
            if (c == '"') {
                // Inside quotes a doubled quote stands for one: "a""b" gives a"b. A single one
                // closes the field.
                if (peek() == '"') {
                    field += '"';
                    take();
                } else {
                    quoted = false;
                    const int after = peek();
                    // The end of the input passes here, and the next turn of the loop then reports
                    // the missing line break.
                    if (after >= 0 && after != ',' && after != '\n' && after != '\r') {
                        problem_ = "line " + std::to_string(line_) + ": text after a closing quote";
                        return false;
                    }
                }
            } else {
                // Breaks inside quotes count too, so messages name the line in the file. row_
                // counts records and may fall behind line_.
                if (c == '\n') ++line_;
                field += static_cast<char>(c);
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == '"') {
            problem_ = "line " + std::to_string(line_) + ": a quote inside an unquoted field";
            return false;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\n' || (c == '\r' && peek() == '\n')) {
            if (c == '\r') take();
            fields.push_back(field);
            ++line_;
            return true;
        } else {
            field += static_cast<char>(c);
            fieldStarted = true;
        }
    }
}

bool EvaluationCsvReader::readHeader() {
    std::vector<std::string> fields;
    if (!nextRecord(fields)) {
        if (problem_.empty()) problem_ = "the first line is not the evaluation header";
        return false;
    }
    const std::vector<std::string>& table = evaluationColumns();
    std::vector<std::string> thresholds;
    const bool tableFirst = fields.size() >= table.size() && std::equal(table.begin(), table.end(), fields.begin());
    // The table's length is skipped only when the table matched. A shorter header would otherwise
    // put the start beyond its end.
    const std::vector<std::string> after(fields.begin() + static_cast<long>(tableFirst ? table.size() : 0),
                                         fields.end());
    if (!tableFirst || !(readThresholdColumns(after, thresholds) || arePoseColumns(after))) {
        problem_ = "the first line is not the evaluation header";
        return false;
    }
    // Null, not an empty list, stands for no further columns.
    more_.reset();
    if (fields.size() > table.size())
        more_ = std::make_shared<const std::vector<std::string>>(fields.begin() + static_cast<long>(table.size()),
                                                                 fields.end());
    return true;
}

// `row` can be reused from call to call. When this returns true, `numbers` runs parallel to
// `fields` and `more` shares the reader's column names. After false its contents are not to be
// used.
bool EvaluationCsvReader::next(EvaluationRow& row) {
    if (!nextRecord(row.fields)) return false;
    ++row_;
    const std::vector<std::string>& columns = evaluationColumns();
    const std::size_t expected = columns.size() + (more_ ? more_->size() : 0);
    if (row.fields.size() != expected) {
        problem_ = "row " + std::to_string(row_) + " has " + std::to_string(row.fields.size()) + " fields, not " +
                   std::to_string(expected);
        return false;
    }
    row.numbers.resize(expected);
    row.more = more_;
    for (std::size_t k = columns.size(); k < expected; ++k) {
        if (!parseColumnText(moreColumn((*more_)[k - columns.size()]), row.fields[k], row.numbers[k])) {
            problem_ = "row " + std::to_string(row_) + ": bad " + (*more_)[k - columns.size()];
            return false;
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const EvaluationColumn& column = evaluationColumnTable()[k];
        if (!parseColumnText(column, row.fields[k], row.numbers[k]) ||
            (column.source == ColumnSource::features && row.fields[k].empty())) {
            problem_ = "row " + std::to_string(row_) + ": bad " + columns[k];
            return false;
        }
    }
    // A pair list's view is the pair's line, from 1.
    const int lowest = more_ && arePoseColumns(*more_) ? 1 : 2;
    if (row.view() < lowest) {
        problem_ = "row " + std::to_string(row_) + ": view below " + std::to_string(lowest);
        return false;
    }
    return true;
}

// Rows are gathered apart and appended only when the whole text is good, so a fault leaves `rows`
// as it was. Rows already in it are kept.
bool parseEvaluationCsv(const std::string& text, std::vector<EvaluationRow>& rows, std::string& problem) {
    std::size_t at = 0;
    EvaluationCsvReader reader([&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
    });
    std::vector<EvaluationRow> parsed;
    EvaluationRow row;
    if (reader.readHeader())
        while (reader.next(row)) parsed.push_back(row);
    // next returns false both at the end and on a bad row, so only the problem text shows which it
    // was.
    problem = reader.problem();
    if (!problem.empty()) return false;
    rows.insert(rows.end(), parsed.begin(), parsed.end());
    return true;
}

}  // namespace features
