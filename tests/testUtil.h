// Small helpers shared by the tests: running the built program, scratch folders, files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/simdPath.h"

namespace testutil {

using namespace features;

struct RunResult {
    int status = -1;  // exit status as the shell sees it (255 for -1), or -1 when killed
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// Limits the run is started with, as ulimit -f and ulimit -v would set them; -1 leaves one as it is.
struct ResourceLimits {
    long long fileSizeBytes = -1;  // writes beyond it fail with EFBIG (SIGXFSZ is ignored)
    long long addressSpaceBytes = -1;
    // The system refuses every new thread (EAGAIN), as it does at a process limit (x86-64 Linux).
    bool noThreads = false;
};

// Runs build/features with the given arguments (not through a shell) in the given folder
// (the current one when empty), killing it after timeoutSeconds.
RunResult runFeatures(const std::vector<std::string>& args, const std::string& workDir = "", int timeoutSeconds = 60,
                      const ResourceLimits& limits = ResourceLimits());

// A refusal as every command gives one: status 255 (-1), a single line on standard output that
// starts with messageStart, nothing on standard error.
::testing::AssertionResult isOneLineRefusal(const RunResult& result, const std::string& messageStart);

// A fresh, empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// An evaluation CSV's rows as fields, header left out; for names without commas.
std::vector<std::vector<std::string>> csvRows(const std::string& text);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// A file of the public data sets (real sequences, key files): under $FEATURES_PUBLIC_DATA, or the
// folder shared/data beside the checkout when that is unset or empty. Tests that need it skip when
// it is absent.
std::string sharedData(const std::string& relative);
std::string repoData(const std::string& relative);
std::string testData(const std::string& relative);

// Every vector path this processor can run, the plain loops first.
std::vector<SimdPath> supportedSimdPaths();

}  // namespace testutil
