// Read through minizip; each member is inflated into memory only up to the size its entry
// declares, so that no archive makes the reader allocate more than its bound. An archive of
// ordinary size is read into memory in one go and minizip reads it there: its many small seeks
// and reads would each be a system call on the file.
#include "engine/features/npzArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <minizip/unzip.h>

#include "support/fileIdentity.h"

namespace features {

void ZipCloser::operator()(void* archive) const { unzClose(archive); }

namespace {

// The end record: its signature, and its length before the comment.
constexpr char kEndSignature[] = "PK\x05\x06";
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kMaxCommentBytes = 0xffff;

// Archives up to this size are read whole into memory; larger ones from the file.
constexpr std::size_t kInMemoryBytes = std::size_t(64) << 20;

// Whether the last end record signature among the file's last bytes (where a comment of any
// length leaves it) is followed by a whole record, as Python's reader requires; minizip reads one
// cut short. No signature at all is left to minizip to refuse.
bool endRecordWhole(const std::string& tailBytes) {
    const std::size_t at = tailBytes.rfind(kEndSignature, std::string::npos, 4);
    return at == std::string::npos || tailBytes.size() - at >= kEndRecordBytes;
}

// `count` bytes of the file from `offset`; false when it ends before them or cannot be read.
bool readAt(int fd, std::size_t offset, std::size_t count, std::string& bytes) {
    bytes.assign(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, &bytes[got], count - got, static_cast<off_t>(offset + got));
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A file's bytes as minizip's stream: opened on them, freed when minizip closes it.
struct MemoryFile {
    std::string bytes;
    std::size_t position = 0;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    MemoryFile& file = *static_cast<MemoryFile*>(stream);
    const std::size_t left = file.bytes.size() - std::min(file.position, file.bytes.size());
    const std::size_t count = std::min<std::size_t>(size, left);
    if (count > 0) std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

// As fseek: any place at or after the start, the end not checked.
long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemoryFile& file = *static_cast<MemoryFile*>(stream);
    ZPOS64_T from = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        from = file.position;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        from = file.bytes.size();
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
        return -1;
    }
    if (offset > std::numeric_limits<ZPOS64_T>::max() - from) return -1;
    file.position = static_cast<std::size_t>(from + offset);
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf stream) {
    delete static_cast<MemoryFile*>(stream);
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf) { return 0; }

// minizip on the bytes, which it owns from here on (also when it refuses them).
void* openInMemory(std::string&& bytes) {
    std::unique_ptr<MemoryFile> file(new MemoryFile);
    file->bytes.swap(bytes);
    zlib_filefunc64_def functions;
    functions.zopen64_file = memoryOpen;
    functions.zread_file = memoryRead;
    functions.zwrite_file = memoryWrite;
    functions.ztell64_file = memoryTell;
    functions.zseek64_file = memorySeek;
    functions.zclose_file = memoryClose;
    functions.zerror_file = memoryError;
    functions.opaque = file.release();
    return unzOpen2_64("", &functions);
}

// The member's name up to its first NUL, where numpy's reader and minizip both end it.
std::string memberName(void* archive, unz_file_info64& info) {
    char name[64];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
    return std::string(name, strnlen(name, std::min<std::size_t>(info.size_filename, sizeof name - 1)));
}

}  // namespace

bool openNpzArchive(const std::string& path, std::size_t maxFileBytes, ZipArchive& archive, std::string& problem) {
    archive.reset();
    // Checked without opening a pipe for reading, which would wait for its writer.
    struct stat status;
    const int fd = openWithoutWaiting(path.c_str(), status);
    if (fd < 0) {
        problem = "couldn't open it";
        return false;
    }
    const bool regular = S_ISREG(status.st_mode);
    const std::size_t fileBytes = static_cast<std::size_t>(status.st_size);
    const bool fits = regular && static_cast<unsigned long long>(status.st_size) <= maxFileBytes;
    // The whole file when it is small, else its tail, where the end record and its comment lie.
    const bool inMemory = fits && fileBytes <= kInMemoryBytes;
    const std::size_t tail = inMemory ? fileBytes : std::min(fileBytes, kEndRecordBytes + kMaxCommentBytes);
    std::string bytes;
    const bool whole = fits && readAt(fd, fileBytes - tail, tail, bytes) && endRecordWhole(bytes);
    close(fd);
    if (!regular) {
        problem = "not a regular file";
        return false;
    }
    if (!fits) {
        problem = "larger than a feature file may be";
        return false;
    }
    if (!whole) {
        problem = "the archive's end record is cut short";
        return false;
    }
    if (inMemory) {
        archive.reset(openInMemory(std::move(bytes)));
    } else {
        bytes.clear();
        archive.reset(unzOpen64(path.c_str()));
    }
    if (!archive) {
        problem = "not a zip archive";
        return false;
    }
    return true;
}

bool npzHoldsArray(void* archive, const std::string& name) {
    const std::string file = name + ".npy";
    unz_file_info64 info;
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
        const std::string member = memberName(archive, info);
        if (member == file || member == name) return true;
    }
    return false;
}

bool readNpzMember(void* archive, const std::string& name, std::size_t maxBytes, std::string& bytes,
                   std::string& problem) {
    bytes.clear();
    const std::string file = name + ".npy";
    // numpy takes a member named as the array itself before name.npy: either one, once.
    unz64_file_pos place{};
    int found = 0;
    unz_file_info64 info;
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
        const std::string member = memberName(archive, info);
        if (member != file && member != name) continue;
        if (++found > 1) {
            problem = "more than one member holds array " + name;
            return false;
        }
        unzGetFilePos64(archive, &place);
    }
    if (found == 0 || unzGoToFilePos64(archive, &place) != UNZ_OK) {
        problem = "no array " + file;
        return false;
    }
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        problem = "array " + file + " cannot be read";
        return false;
    }
    // Bits 0 and 6: encrypted, traditionally or strongly; bit 5: patch data, a compression of
    // its own.
    if (info.flag & 0x41) {
        problem = "array " + file + " is encrypted";
        return false;
    }
    if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) || (info.flag & 0x20)) {
        problem = "array " + file + " is neither stored nor deflated";
        return false;
    }
    if (info.uncompressed_size > maxBytes) {
        problem = "array " + file + " is larger than a feature file may be";
        return false;
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        problem = "array " + file + " cannot be read";
        return false;
    }
    // One byte more than declared, to see an entry that inflates to more than it says.
    bytes.resize(static_cast<std::size_t>(info.uncompressed_size) + 1);
    std::size_t got = 0;
    int n = 0;
    while (got < bytes.size()) {
        const std::size_t want = std::min<std::size_t>(bytes.size() - got, 1 << 20);
        n = unzReadCurrentFile(archive, &bytes[got], static_cast<unsigned>(want));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Closing checks the member's CRC once it was read to its end.
    const int closed = unzCloseCurrentFile(archive);
    if (n < 0 || got != info.uncompressed_size || closed != UNZ_OK) {
        bytes.clear();
        problem = "array " + file + " is damaged";
        return false;
    }
    bytes.resize(got);
    return true;
}

bool readNpzArray(void* archive, const std::string& name, std::size_t maxBytes,
                  bool (*parse)(std::string, NpyMatrix&, std::string&), NpyMatrix& array, std::string& problem) {
    std::string bytes;
    if (!readNpzMember(archive, name, maxBytes, bytes, problem)) return false;
    std::string why;
    if (parse(std::move(bytes), array, why)) return true;
    problem = name + ".npy: " + why;
    return false;
}

}  // namespace features
