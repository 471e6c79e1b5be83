// evaluate's progress line on the terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace features {

// A one-line display on the terminal that standard error was when the run began, redrawn when a
// run finishes and twice a second in between, so that the clock moves during long runs.
class EvaluateProgress {
public:
    explicit EvaluateProgress(std::size_t total);
    ~EvaluateProgress();
    EvaluateProgress(const EvaluateProgress&) = delete;
    EvaluateProgress& operator=(const EvaluateProgress&) = delete;
    void unitDone();

private:
    // Called with mutex_ held (or before the ticker starts).
    void show();
    void write(const std::string& text);
    std::size_t total_;
    std::size_t done_ = 0;
    std::chrono::steady_clock::time_point start_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace features
