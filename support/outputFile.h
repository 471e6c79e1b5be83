// Files written whole or not at all. Everything goes into a temporary file beside the target
// ("<name>.partial-XXXXXX"), every write and the close are checked, and only a complete file is
// renamed over the target: a failure, an exception or a killed process leaves the previous file
// as it was, and two writers at once leave one whole file (the last rename wins).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace features {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    // A file never committed is removed, so unwinding leaves no temporary file behind.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; false (with reason()) when the folder does not take it, or when
    // the target exists and is not a regular file (a device, a pipe, a folder).
    bool open();
    // The buffered stream of the temporary file, for printf-style and library writers; null until
    // open() succeeded. Write errors are remembered by the stream and found by commit().
    FILE* stream() const { return stream_; }
    bool write(const void* data, std::size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }

    // Flushes, syncs and closes the temporary file, then renames it over the target. False (with
    // reason()) on any failure; the target is then untouched and the temporary file removed.
    bool commit() { return finish() && publish(); }
    // The two halves of commit, for outputs that must all be complete before any replaces its
    // target: finish every file first, then publish each.
    bool finish();
    bool publish();

    // For writers that find their own failure (a library's error callback): records the reason.
    void failed(int error) { fail(error); }

    const std::string& path() const { return path_; }
    // The system's words for the first failure, e.g. "No space left on device".
    const std::string& reason() const { return reason_; }

private:
    void fail(int error);
    void discard();

    std::string path_;
    std::string temporary_;
    FILE* stream_ = nullptr;
    std::string reason_;
};

// The whole text into path, as OutputFile writes it. On failure `problem` says "couldn't write
// PATH: " and the system's reason.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& problem);
// problem, "couldn't write WRITTEN: why", about a file written under a temporary name, told of the
// name the user knows it by: "couldn't write SHOWN: why".
std::string writeProblemAs(const std::string& problem, const std::string& written, const std::string& shown);

}  // namespace features
