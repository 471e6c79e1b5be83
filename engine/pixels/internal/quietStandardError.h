// Keeps the toolkit and its image decoders quiet while they read a file: they report damaged
// files on standard error, which this program never writes to. Its callers say what went wrong
// in their own words instead.
#pragma once

namespace features {

class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    void (*warning_)(const char*, ...);
    void (*error_)(const char*, ...);
    int saved_ = -1;
};

}  // namespace features
