// Helpers shared by the tests: running the program, scratch folders, files.
#include "testUtil.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <time.h>

using namespace features;

namespace testutil {

namespace {

// From now on, in this process and what it runs, a new thread or process fails with EAGAIN.
void refuseThreads() {
#if defined(__x86_64__)
    // System call numbers mean something only for their own architecture, so the filter looks at
    // arch first and allows any other one. The last two arguments of BPF_JUMP are how many
    // statements to skip when equal and when not. A match on clone3 skips the clone test and lands
    // on the EAGAIN return, a match on clone falls into it, and any other call skips over it to
    // the final allow. Adding or removing a statement means recounting these jumps.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without PR_SET_NO_NEW_PRIVS an unprivileged process may not install a filter. Failure ends
    // the child with 126, so a run never goes on with threads still allowed.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(126);
#endif
}

double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

RunResult runFeatures(const std::vector<std::string>& args, const std::string& workDir, int timeoutSeconds,
                      const ResourceLimits& limits) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    std::string program = FEATURES_BIN;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        if (limits.fileSizeBytes >= 0) {
            // An ignored signal stays ignored across execv, so a write past the limit returns
            // EFBIG to the program instead of killing it.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {static_cast<rlim_t>(limits.fileSizeBytes), static_cast<rlim_t>(limits.fileSizeBytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.addressSpaceBytes >= 0) {
            rlimit limit = {static_cast<rlim_t>(limits.addressSpaceBytes),
                            static_cast<rlim_t>(limits.addressSpaceBytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
        // The filter is kept through execv, so it binds the program that is started next.
        if (limits.noThreads) refuseThreads();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // that the fork copied from the test process.
        _exit(127);
    }
    // The parent has to drop its own copies of the write ends, or read would never report the end
    // of output after the child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    double deadline = nowSeconds() + timeoutSeconds;
    bool killed = false;
    while (open > 0) {
        // Worked out anew each round, so a program that keeps printing cannot push the deadline
        // back. Less than one millisecond left truncates to 0 and counts as timed out.
        int waitMs = static_cast<int>((deadline - nowSeconds()) * 1000);
        if (waitMs <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, waitMs) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll ignores entries with a negative fd, which is how a finished pipe is taken out.
            // A closed pipe may show POLLHUP without POLLIN; read then returns 0 and the pipe is
            // counted as done.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, n);
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // Ending by any signal, not just by the timeout, leaves status at -1.
    if (!killed && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

::testing::AssertionResult isOneLineRefusal(const RunResult& result, const std::string& messageStart) {
    if (result.status != 255) return ::testing::AssertionFailure() << "status " << result.status << ": " << result.out;
    if (result.out.rfind(messageStart, 0) != 0) return ::testing::AssertionFailure() << "output: " << result.out;
    // The first newline must also be the last character: "bad\n" has size 4 and its newline at 3.
    if (result.out.find('\n') != result.out.size() - 1)
        return ::testing::AssertionFailure() << "not one line: " << result.out;
    if (!result.err.empty()) return ::testing::AssertionFailure() << "standard error: " << result.err;
    return ::testing::AssertionSuccess();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "features-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string sharedData(const std::string& relative) {
    const char* folder = std::getenv("FEATURES_PUBLIC_DATA");
    return std::string(folder && *folder ? folder : PUBLIC_DATA_DEFAULT) + "/" + relative;
}
std::string repoData(const std::string& relative) { return std::string(REPO_DATA_DIR) + "/" + relative; }
std::string testData(const std::string& relative) { return std::string(TEST_DATA_DIR) + "/" + relative; }

std::vector<SimdPath> supportedSimdPaths() {
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::plain, SimdPath::avx2, SimdPath::avx512})
        if (simdPathSupported(p)) paths.push_back(p);
    return paths;
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        // An empty field in the middle is kept, but one after a trailing comma is not: "a,,b"
        // gives three fields and "a,b," gives two.
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace testutil
