// The whole-or-nothing file writer that every output of the program goes through.
#include "support/outputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/fileIdentity.h"

namespace features {

namespace {

// The mode a newly created file would get: what the process's umask leaves of 0666.
mode_t newFileMode() {
    static const mode_t mode = [] {
        mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::fail(int error) {
    if (reason_.empty()) reason_ = std::strerror(error != 0 ? error : EIO);
}

void OutputFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool OutputFile::open() {
    discard();
    reason_.clear();
    // Renaming over a device, a pipe or a folder would turn it into a file: every writer refuses.
    if (!isRegularOrAbsent(path_)) {
        reason_ = "it is not a regular file";
        return false;
    }
    std::string pattern = path_ + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        fail(errno);
        return false;
    }
    temporary_ = name.data();
    // Replacing a file keeps its permissions, as writing into it would have; a new file gets the
    // usual ones rather than mkstemp's private 0600.
    struct stat existing;
    const mode_t mode = ::stat(path_.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        fail(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (stream_ == nullptr) return false;
    if (size == 0) return true;
    if (std::fwrite(data, 1, size, stream_) == size) return true;
    fail(errno);
    return false;
}

bool OutputFile::finish() {
    if (stream_ == nullptr) {
        fail(EBADF);
        discard();
        return false;
    }
    errno = 0;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (!ok) fail(errno);
    // On the disk before it takes the target's name, so a crash cannot leave an empty target.
    if (ok && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) {
        fail(errno);
        ok = false;
    }
    FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0 && ok) {
        fail(errno);
        ok = false;
    }
    if (!ok) discard();
    return ok;
}

bool OutputFile::publish() {
    if (temporary_.empty() || stream_ != nullptr) {
        fail(EBADF);
        discard();
        return false;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& problem) {
    OutputFile file(path);
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok) problem = "couldn't write " + path + ": " + file.reason();
    return ok;
}

std::string writeProblemAs(const std::string& problem, const std::string& written, const std::string& shown) {
    const std::string lead = "couldn't write " + written;
    if (problem.compare(0, lead.size(), lead) != 0) return problem;
    return "couldn't write " + shown + problem.substr(lead.size());
}

}  // namespace features
