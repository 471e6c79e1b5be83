// evaluate's progress line: runs done, time taken and time left, on a duplicate of standard error.
#include "cli/evaluateProgress.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace features {

namespace {

// Keeps one terminal line with the run count, the elapsed time and an estimate of the time left.
// Unless standard error is a terminal that can be duplicated, fd_ stays negative and unitDone and
// the destructor return at once. unitDone and the ticker thread both redraw through show, with
// mutex_ guarding done_, stopping_ and the writes.
std::string clock(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

EvaluateProgress::EvaluateProgress(std::size_t total) : total_(total), start_(std::chrono::steady_clock::now()) {
    if (!isatty(2)) return;
    fd_ = dup(2);
    if (fd_ < 0) return;
    show();
    try {
        ticker_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stopping_) {
                changed_.wait_for(lock, std::chrono::milliseconds(500));
                if (!stopping_) show();
            }
        });
    } catch (const std::system_error&) {
        // Without a ticker the line is still redrawn as runs finish.
    }
}

EvaluateProgress::~EvaluateProgress() {
    if (fd_ < 0) return;
    {
        // Set under the mutex, so the ticker either sees it before waiting or is woken by the
        // notify. The join must precede the close, or the ticker could still write to fd_.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (ticker_.joinable()) ticker_.join();
    write("\n");
    close(fd_);
}

void EvaluateProgress::unitDone() {
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    show();
}

void EvaluateProgress::show() {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "\revaluate: " + std::to_string(done_) + "/" + std::to_string(total_) + " sequence runs done, " +
                       clock(elapsed) + " elapsed";
    // Needs a finished run to divide by: 2 of 5 done after 60 seconds gives 60 / 2 * 3 = 90, shown
    // as 1:30.
    if (done_ > 0 && done_ < total_)
        line +=
            ", about " + clock(elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_)) + " left";
    write(line + "\033[K");
}

void EvaluateProgress::write(const std::string& text) {
    if (::write(fd_, text.data(), text.size()) < 0) return;
}

}  // namespace features
