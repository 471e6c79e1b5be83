// Device-and-inode comparisons of paths.
#include "support/fileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace features {

// Judges paths by what stat finds behind them, never by their spelling; a failed lookup gives
// false, except where absence is acceptable.
bool sameFile(const std::string& first, const std::string& second) {
    struct stat a, b;
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isRegularOrAbsent(const std::string& path) {
    struct stat s;
    // ENOTDIR means a parent in the path is not a folder; other errors, such as EACCES, prove
    // nothing absent and give false.
    if (::stat(path.c_str(), &s) != 0) return errno == ENOENT || errno == ENOTDIR;
    return S_ISREG(s.st_mode);
}

int openWithoutWaiting(const char* path, struct stat& status) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Asking the descriptor, not the path, describes the very file opened, even if the path is
    // replaced meanwhile.
    if (fd >= 0 && ::fstat(fd, &status) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isRegularFile(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

}  // namespace features
