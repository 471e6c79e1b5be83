// An evaluation CSV read a row at a time, so that a merge holds one row, not the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/evaluate/evaluationReport.h"

namespace features {

// The longest row the reader takes: far beyond any row evaluate writes (names are paths).
constexpr std::size_t kMaxEvaluationRowBytes = std::size_t(1) << 20;

class EvaluationCsvReader {
public:
    // `read(buffer, size)` gives up to size bytes and 0 at the end; it is asked for at most
    // `bufferBytes` at a time.
    explicit EvaluationCsvReader(std::function<std::size_t(char*, std::size_t)> read,
                                 std::size_t bufferBytes = std::size_t(1) << 16);

    // The header line, as evaluationCsv writes it (with the columns of a RANSAC threshold list or
    // without); false (with problem()) otherwise.
    bool readHeader();
    // The columns after the table's that the header named; null for none.
    const MoreColumns& moreColumns() const { return more_; }
    // Rows read without a header hold these columns after the table's.
    void expectMoreColumns(const MoreColumns& more) { more_ = more; }
    // The next row, its fields checked against the columns; false at the end, and on a bad row
    // with problem() saying where and why.
    bool next(EvaluationRow& row);
    const std::string& problem() const { return problem_; }
    // Where the row just read starts in the input, and its length in bytes.
    std::uint64_t rowOffset() const { return recordStart_; }
    std::size_t rowLength() const { return static_cast<std::size_t>(offset_ - recordStart_); }

private:
    bool nextRecord(std::vector<std::string>& fields);
    int peek();
    int take();

    std::function<std::size_t(char*, std::size_t)> read_;
    std::vector<char> buffer_;
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t offset_ = 0, recordStart_ = 0;
    long line_ = 1;
    long row_ = 0;
    std::string problem_;
    MoreColumns more_;
};

// Reads the header and every row of a whole CSV text; false (with the reason) on the first fault.
bool parseEvaluationCsv(const std::string& text, std::vector<EvaluationRow>& rows, std::string& problem);

}  // namespace features
