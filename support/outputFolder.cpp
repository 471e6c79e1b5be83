// The whole-or-nothing folder writer.
#include "support/outputFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace features {

namespace {

// mkdtemp's name for a pattern ending in XXXXXX; empty (with errno) on failure.
std::string makeTemporaryFolder(const std::string& pattern) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) return "";
    return name.data();
}

bool removeTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

// The folder's contents reach the disk before its name does.
void syncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string treeNotRemovable(const std::string& folder) {
    // Removing an entry takes write and search permission on the folder holding it.
    const auto denied = [](const std::string& path) {
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0;
    };
    if (denied(folder)) return folder + ": " + std::strerror(errno);
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        if (!entry->is_directory(error) || entry->is_symlink(error)) continue;
        const std::string path = entry->path().string();
        if (denied(path)) return path + ": " + std::strerror(errno);
    }
    if (error) return folder + ": " + error.message();
    return "";
}

OutputFolder::OutputFolder(std::string path) : path_(std::move(path)) {
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

OutputFolder::~OutputFolder() {
    if (!temporary_.empty()) removeTree(temporary_);
}

void OutputFolder::fail(int error) {
    if (reason_.empty()) reason_ = std::strerror(error != 0 ? error : EIO);
}

bool OutputFolder::open() {
    reason_.clear();
    temporary_ = makeTemporaryFolder(path_ + ".partial-XXXXXX");
    if (temporary_.empty()) {
        fail(errno);
        return false;
    }
    // mkdtemp makes a private folder; a report is read like any other output.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ::chmod(temporary_.c_str(), 0777 & ~mask);
    return true;
}

bool OutputFolder::publish() {
    if (temporary_.empty()) return false;
    syncFolder(temporary_);
    struct stat existing;
    if (::lstat(path_.c_str(), &existing) != 0) {
        if (errno != ENOENT || ::rename(temporary_.c_str(), path_.c_str()) != 0) {
            fail(errno);
            return false;
        }
        temporary_.clear();
        return true;
    }
    if (!S_ISDIR(existing.st_mode)) {
        fail(ENOTDIR);
        return false;
    }
    const std::string stuck = treeNotRemovable(path_);
    if (!stuck.empty()) {
        reason_ = "the earlier folder cannot be removed: " + stuck;
        return false;
    }
    // Swap in one step; the earlier folder then lies at the temporary name.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
        const std::string earlier = temporary_;
        temporary_.clear();
        return removeEarlier(earlier);
    }
    // File systems without the exchange: the earlier folder goes to a name of its own (rename
    // replaces the empty folder made for it), then the new one comes in.
    const std::string previous = makeTemporaryFolder(path_ + ".previous-XXXXXX");
    if (previous.empty() || ::rename(path_.c_str(), previous.c_str()) != 0) {
        fail(errno);
        if (!previous.empty()) ::rmdir(previous.c_str());
        return false;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(errno);
        ::rename(previous.c_str(), path_.c_str());
        return false;
    }
    temporary_.clear();
    return removeEarlier(previous);
}

bool OutputFolder::removeEarlier(const std::string& earlier) {
    if (removeTree(earlier)) return true;
    // Only when the folder changed after the check: the new folder is in place, and the rest of
    // the earlier one is named rather than left unsaid.
    reason_ = "the earlier folder could not be removed whole; what is left of it is " + earlier;
    return false;
}

}  // namespace features
