// Sets FEATURES_THREADS for a scope (nullptr: unset) and restores what was there.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Works on the process environment, so it affects whatever reads the variable while the object
// lives; nested scopes unwind in reverse order.
class ScopedThreads {
public:
    explicit ScopedThreads(const char* value) {
        // Copied into a string, as setenv may invalidate getenv's pointer; previous_ stays empty
        // when the variable was unset.
        if (const char* before = std::getenv("FEATURES_THREADS")) previous_ = before;
        set(value);
    }
    explicit ScopedThreads(int threads) : ScopedThreads(std::to_string(threads).c_str()) {}
    ~ScopedThreads() { set(previous_ ? previous_->c_str() : nullptr); }
    ScopedThreads(const ScopedThreads&) = delete;
    ScopedThreads& operator=(const ScopedThreads&) = delete;

private:
    static void set(const char* value) {
        if (value) {
            setenv("FEATURES_THREADS", value, 1);
        } else {
            unsetenv("FEATURES_THREADS");
        }
    }
    std::optional<std::string> previous_;
};
