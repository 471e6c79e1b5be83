// Device-and-inode comparisons of paths.
#include "support/fileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace features {

// Judges paths by what stat finds behind them, never by their spelling; a failed lookup gives
// false, except where absence is acceptable.
bool sameFile(const std::string& first, const std::string& second) {
    struct stat a, b;
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// What an output path will be written to: the existing file, or the name in its resolved folder.
struct OutputPlace {
    bool known = false;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // when the file does not exist yet
};

OutputPlace outputPlace(const std::string& path) {
    OutputPlace place;
    struct stat s;
    if (::stat(path.c_str(), &s) == 0) {
        place.known = place.exists = true;
        place.device = s.st_dev;
        place.inode = s.st_ino;
        return place;
    }
    // Not there yet (or a link to nothing): the name in the folder it resolves to.
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) return place;
    const std::string folder = resolved.parent_path().string();
    if (::stat(folder.empty() ? "/" : folder.c_str(), &s) != 0) return place;
    place.known = true;
    place.device = s.st_dev;
    place.inode = s.st_ino;
    place.name = resolved.filename().string();
    return place;
}

}  // namespace

bool sameOutput(const std::string& first, const std::string& second) {
    if (first == second) return true;
    const OutputPlace a = outputPlace(first), b = outputPlace(second);
    return a.known && b.known && a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.name == b.name;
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
