// readWholeFile: one read sized by the file, not a character at a time.
#include "support/inputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/fileIdentity.h"

namespace features {

bool readWholeFile(const std::string& path, std::string& contents, std::string& problem) {
    return readWholeInput(path, contents, SIZE_MAX, SIZE_MAX, problem);
}

bool inputOpens(const std::string& path) {
    struct stat status;
    const int fd = openWithoutWaiting(path.c_str(), status);
    if (fd < 0) return false;
    close(fd);
    return true;
}

namespace {

// How long a pipe may keep its reader waiting for its next bytes (or its end), the first ones
// included.
constexpr int kQuietMilliseconds = 3000;

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Up to `count` bytes, as a read gives them: the count read, 0 at the end, -1 when the input fails
// or (a pipe, a device: `waits`) says nothing within the bound. The descriptor stays
// non-blocking, as it was opened so as not to wait for a pipe's writer, so that no read can wait
// longer than the bound.
ssize_t readSome(int fd, char* to, std::size_t count, bool waits) {
    for (;;) {
        if (waits) {
            pollfd ready{fd, POLLIN, 0};
            const int polled = poll(&ready, 1, kQuietMilliseconds);
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return -1;
        }
        const ssize_t got = read(fd, to, count);
        if (got >= 0) return got;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

}  // namespace

bool readWholeInput(const std::string& path, std::string& contents, std::size_t maxUnsizedBytes,
                    std::size_t maxFileBytes, std::string& problem) {
    contents.clear();
    const auto cannotRead = [&] {
        problem = "couldn't read " + path;
        return false;
    };
    const auto tooLarge = [&] {
        problem = path + " is too large";
        return false;
    };
    struct stat status;
    const Descriptor input{openWithoutWaiting(path.c_str(), status)};
    if (input.fd < 0) {
        problem = "couldn't open " + path;
        return false;
    }
    if (S_ISDIR(status.st_mode)) return cannotRead();
    if (!S_ISREG(status.st_mode)) {
        // A pipe or device has no size to go by: its bytes as they come, until it ends, read
        // straight into the growing buffer. Between any two reads it may be quiet only so long.
        constexpr std::size_t kBlock = 1 << 16;
        std::size_t size = 0;
        for (;;) {
            if (contents.size() - size < kBlock) contents.resize(std::max(2 * contents.size(), size + kBlock));
            const ssize_t got = readSome(input.fd, &contents[size], kBlock, true);
            if (got < 0) {
                contents.clear();
                return cannotRead();
            }
            if (got == 0) break;
            if (static_cast<std::size_t>(got) > maxUnsizedBytes - size) {
                contents.clear();
                return tooLarge();
            }
            size += static_cast<std::size_t>(got);
        }
        contents.resize(size);
        return true;
    }
    // Refused by its size before a byte is read.
    if (static_cast<unsigned long long>(status.st_size) > maxFileBytes) return tooLarge();
    contents.resize(static_cast<std::size_t>(status.st_size));
    std::size_t size = 0;
    while (size < contents.size()) {
        const ssize_t got = readSome(input.fd, &contents[size], contents.size() - size, false);
        if (got <= 0) {
            contents.clear();
            return cannotRead();
        }
        size += static_cast<std::size_t>(got);
    }
    // A file that grew since: nothing is cut off silently.
    char more;
    if (readSome(input.fd, &more, 1, false) != 0) {
        contents.clear();
        return cannotRead();
    }
    return true;
}

}  // namespace features
