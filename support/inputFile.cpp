// readWholeFile: one read sized by the file, not a character at a time.
#include "support/inputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "support/fileIdentity.h"

namespace features {

bool readWholeFile(const std::string& path, std::string& contents) {
    return readWholeInput(path, contents, SIZE_MAX, SIZE_MAX) == WholeFileRead::ok;
}

namespace {

// How long a pipe may keep its reader waiting for its first byte (or its end).
constexpr int kFirstByteMilliseconds = 3000;

// Opens without waiting for a writer, as opening a named pipe otherwise would; a pipe must then
// have something to say within the bound, after which it is read as it comes.
std::FILE* openInput(const char* path, struct stat& status) {
    const int fd = openWithoutWaiting(path, status);
    if (fd < 0) return nullptr;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kFirstByteMilliseconds) <= 0) {
            close(fd);
            errno = ETIMEDOUT;
            return nullptr;
        }
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

WholeFileRead readWholeInput(const std::string& path, std::string& contents, std::size_t maxUnsizedBytes,
                             std::size_t maxFileBytes) {
    contents.clear();
    struct stat status;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openInput(path.c_str(), status), std::fclose);
    if (!file) return errno == ETIMEDOUT ? WholeFileRead::cannotRead : WholeFileRead::cannotOpen;
    if (S_ISDIR(status.st_mode)) return WholeFileRead::cannotRead;
    // Refused by its size before a byte is read.
    if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > maxFileBytes)
        return WholeFileRead::tooLarge;
    if (!S_ISREG(status.st_mode)) {
        // A pipe or device has no size to go by: its bytes as they come, until it ends, read
        // straight into the growing buffer.
        constexpr std::size_t kBlock = 1 << 16;
        std::size_t size = 0;
        std::size_t got;
        do {
            if (contents.size() - size < kBlock) contents.resize(std::max(2 * contents.size(), size + kBlock));
            got = std::fread(&contents[size], 1, kBlock, file.get());
            if (got > maxUnsizedBytes - size) {
                contents.clear();
                return WholeFileRead::tooLarge;
            }
            size += got;
        } while (got > 0);
        contents.resize(size);
        if (std::ferror(file.get())) {
            contents.clear();
            return WholeFileRead::cannotRead;
        }
        return WholeFileRead::ok;
    }
    contents.resize(static_cast<std::size_t>(status.st_size));
    if (std::fread(contents.data(), 1, contents.size(), file.get()) != contents.size()) {
        contents.clear();
        return WholeFileRead::cannotRead;
    }
    // A file that grew since: nothing is cut off silently.
    if (std::fgetc(file.get()) != EOF) {
        contents.clear();
        return WholeFileRead::cannotRead;
    }
    return WholeFileRead::ok;
}

}  // namespace features
