// The archive is read through minizip; each member is inflated into memory only up to the size
// its entry declares, so that no archive makes the reader allocate more than its bound.
#include "engine/features/npzFeatures.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "support/fileIdentity.h"
#include "support/inputFile.h"

namespace features {

namespace {

// Lets readNpzFeatures return from any check without closing the archive by hand.
struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

// A regular file within the feature files' bound; checked without opening a pipe for reading,
// which would wait for its writer.
bool boundedRegularFile(const std::string& path, std::string& problem) {
    struct stat status;
    const int fd = openWithoutWaiting(path.c_str(), status);
    if (fd < 0) {
        problem = "couldn't open it";
        return false;
    }
    // The descriptor served only to obtain status; the archive is opened again by path later.
    close(fd);
    // Must precede the size test, because st_size describes the contents only for a regular file.
    if (!S_ISREG(status.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(status.st_size) > kMaxFeatureFileBytes) {
        problem = "larger than a feature file may be";
        return false;
    }
    return true;
}

// Locating a member makes it the archive's current file, and the calls that follow act on that
// one. Members are therefore read one after another, each closed before the next is located.
bool readMember(void* archive, const char* name, std::string& bytes, std::string& problem) {
    // The 1 asks for a case-sensitive name match.
    if (unzLocateFile(archive, name, 1) != UNZ_OK) {
        problem = std::string("no array ") + name;
        return false;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
        problem = std::string("array ") + name + " is neither stored nor deflated";
        return false;
    }
    // Checked before the buffer is sized, since the declared size decides the allocation.
    if (info.uncompressed_size > kMaxFeatureFileBytes) {
        problem = std::string("array ") + name + " is larger than a feature file may be";
        return false;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        problem = std::string("array ") + name + " cannot be read";
        return false;
    }
    // One byte more than declared, to see an entry that inflates to more than it says.
    bytes.resize(static_cast<std::size_t>(info.uncompressed_size) + 1);
    std::size_t got = 0;
    int n = 0;
    while (got < bytes.size()) {
        // Pieces of at most 1 MiB keep each request within the call's unsigned length.
        const std::size_t want = std::min<std::size_t>(bytes.size() - got, 1 << 20);
        n = unzReadCurrentFile(archive, &bytes[got], static_cast<unsigned>(want));
        // Zero means the end of the member and a negative value an error; the test after the loop
        // tells them apart.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Closing checks the member's CRC once it was read to its end.
    const int closed = unzCloseCurrentFile(archive);
    // For a declared size of 100 the buffer holds 101 bytes: a short member stops at, say, 80 and
    // an overlong one reaches 101, so both differ from 100.
    if (n < 0 || got != info.uncompressed_size || closed != UNZ_OK) {
        problem = std::string("array ") + name + " is damaged";
        return false;
    }
    // Drops the spare byte, which parseNpyMatrix would otherwise refuse as more bytes than the
    // shape declares.
    bytes.resize(got);
    return true;
}

bool readArray(void* archive, const char* name, NpyMatrix& matrix, std::string& problem) {
    std::string bytes;
    if (!readMember(archive, name, bytes, problem)) return false;
    std::string why;
    if (parseNpyMatrix(bytes, matrix, why)) return true;
    problem = std::string(name) + ": " + why;
    return false;
}

}  // namespace

// Clears read first, then fills it array by array, so after a false return it may hold one or both
// arrays and should not be used.
bool readNpzFeatures(const std::string& path, NpzFeatures& read, std::string& problem) {
    read = NpzFeatures();
    if (!boundedRegularFile(path, problem)) return false;
    Archive archive(unzOpen64(path.c_str()));
    if (!archive) {
        problem = "not a zip archive";
        return false;
    }
    if (!readArray(archive.get(), "keypoints.npy", read.keypoints, problem) ||
        !readArray(archive.get(), "descriptors.npy", read.descriptors, problem))
        return false;
    // Only keypoints must be float; descriptors may be uint8. Columns beyond the second are
    // accepted, and npzFeatureList skips them.
    if (read.keypoints.bytes || read.keypoints.columns < 2) {
        problem = "keypoints must be float with at least two columns, x and y";
        return false;
    }
    for (const NpyMatrix* matrix : {&read.keypoints, &read.descriptors})
        for (double value : matrix->values)
            if (!std::isfinite(value)) {
                problem = std::string(matrix == &read.keypoints ? "keypoints" : "descriptors") +
                          " hold a value that is not a finite number";
                return false;
            }
    // Row i of one array belongs to row i of the other, so the counts must agree before
    // npzFeatureList pairs them.
    if (read.descriptors.rows != read.keypoints.rows) {
        problem = std::to_string(read.keypoints.rows) + " keypoints but " + std::to_string(read.descriptors.rows) +
                  " descriptors";
        return false;
    }
    return true;
}

// Expects arrays that readNpzFeatures accepted: it indexes both by the keypoint row and reads two
// columns without checking again.
FeatureList npzFeatureList(const NpzFeatures& read) {
    FeatureList list(read.keypoints.rows);
    const std::size_t length = read.descriptors.columns;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Feature& feature = list[i];
        feature.id = static_cast<int>(i + 1);
        // Rows lie end to end, so with 4 columns the third keypoint (i = 2) has x at index 8 and y
        // at index 9.
        feature.preciseX = read.keypoints.values[i * read.keypoints.columns];
        feature.preciseY = read.keypoints.values[i * read.keypoints.columns + 1];
        feature.x = roundToInt(feature.preciseX);
        feature.y = roundToInt(feature.preciseY);
        // Copies the half-open range of row i: with length 128, i = 2 takes elements 256 up to but
        // not including 384.
        feature.descriptor.assign(read.descriptors.values.begin() + static_cast<std::ptrdiff_t>(i * length),
                                  read.descriptors.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * length));
    }
    return list;
}

}  // namespace features
