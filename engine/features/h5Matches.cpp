// The parent's side: it checks the paths and names, starts one child per file and trusts nothing
// the child sends until the stream's parser has checked it. It never calls the HDF5 library.
#include "engine/features/h5Matches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/features/internal/h5Reading.h"
#include "engine/features/internal/h5Stream.h"
#include "support/childReader.h"
#include "support/fileIdentity.h"

namespace features {

namespace {

// A name the files can hold as groups: non-empty parts between single slashes, none of them "."
// or "..", and printable.
bool usableName(const std::string& name) {
    if (name.empty() || name.size() > 1024) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool refuse(const std::string& path, const std::string& reason, std::string& problem) {
    problem = "couldn't read HDF5 file " + path + ": " + reason;
    return false;
}

// The size of the regular file at path, opened without waiting should it be a pipe.
bool regularFileSize(const std::string& path, unsigned long long& bytes, std::string& reason) {
    struct stat status;
    const int fd = openWithoutWaiting(path.c_str(), status);
    if (fd < 0) {
        reason = "couldn't open it";
        return false;
    }
    close(fd);
    if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    bytes = static_cast<unsigned long long>(status.st_size);
    return true;
}

ChildLimits limitsFor(std::size_t maxOutputBytes) {
    ChildLimits limits;
    limits.maxOutputBytes = maxOutputBytes;
    return limits;
}

}  // namespace

bool readH5Matches(const std::string& featuresPath, const std::string& matchesPath, const std::string& image0,
                   const std::string& image1, GivenMatches& given, std::string& problem) {
    given = GivenMatches();
    for (const std::string* image : {&image0, &image1})
        if (!usableName(*image))
            return refuse(featuresPath, "the image name \"" + *image + "\" names no group", problem);

    unsigned long long bytes = 0;
    std::string reason, stream;
    if (!regularFileSize(featuresPath, bytes, reason)) return refuse(featuresPath, reason, problem);
    const auto readKeypoints = [&](int fd) { sendH5Keypoints(fd, featuresPath, bytes, image0, image1); };
    if (!runInChild(readKeypoints, limitsFor(maxKeypointStreamBytes()), stream, reason) ||
        !parseKeypointStream(stream, image0, image1, given, reason)) {
        given = GivenMatches();
        return refuse(featuresPath, reason, problem);
    }

    // No matches file: the caller matches the keypoints itself.
    struct stat status;
    if (matchesPath.empty() || (stat(matchesPath.c_str(), &status) != 0 && errno == ENOENT)) return true;
    if (!regularFileSize(matchesPath, bytes, reason)) {
        given = GivenMatches();
        return refuse(matchesPath, reason, problem);
    }
    const auto readMatches = [&](int fd) { sendH5Matches(fd, matchesPath, bytes, image0, image1); };
    if (!runInChild(readMatches, limitsFor(maxMatchStreamBytes()), stream, reason) ||
        !parseMatchStream(stream, image0, image1, given, reason)) {
        given = GivenMatches();
        return refuse(matchesPath, reason, problem);
    }
    return true;
}

}  // namespace features
