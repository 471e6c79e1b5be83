// The toolkit's readers size their pixel arrays as int products of the declared width, height and
// depth, which wrap for huge declared sizes; reading the header first lets us refuse those files.
#include "engine/pixels/pictureSize.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/fileIdentity.h"

namespace features {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A regular file only, opened without waiting: opening a named pipe would wait for its writer.
FILE* openRegular(const char* path) {
    struct stat status;
    const int fd = openWithoutWaiting(path, status);
    if (fd < 0) return nullptr;
    FILE* file = S_ISREG(status.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) close(fd);
    return file;
}

long long bigEndian16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
long long bigEndian32(const unsigned char* p) {
    return (static_cast<long long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
long long littleEndian16(const unsigned char* p) { return p[0] | (p[1] << 8); }
long long littleEndian32(const unsigned char* p) {
    return static_cast<long long>(
        static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)));
}

// Next decimal number of a PNM header, skipping blanks and # comments. Strict where the toolkit's
// reader is lenient (it skips any other character, and reads a long comment line in pieces whose
// digits it takes for numbers), so that a header we accept means the same size to both readers.
bool pnmNumber(FILE* file, long long& value) {
    constexpr int kLongestComment = 200;
    int c = fgetc(file);
    while (c != EOF && (isspace(c) || c == '#')) {
        if (c == '#') {
            int length = 0;
            while (c != EOF && c != '\n' && ++length <= kLongestComment) c = fgetc(file);
            if (length > kLongestComment) return false;
        }
        c = fgetc(file);
    }
    if (c == EOF || !isdigit(c)) return false;
    value = 0;
    while (c != EOF && isdigit(c)) {
        value = value < 1000000000LL ? value * 10 + (c - '0') : value;  // huge enough to refuse
        c = fgetc(file);
    }
    return c != EOF && isspace(c);
}

// Walks the JPEG markers to the first start-of-frame segment.
bool jpegSize(FILE* file, long long& width, long long& height) {
    for (;;) {
        int c = fgetc(file);
        if (c != 0xFF) return false;
        int marker;
        do marker = fgetc(file);
        while (marker == 0xFF);
        if (marker == EOF) return false;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        unsigned char segment[7];
        if (fread(segment, 1, 2, file) != 2) return false;
        long long length = bigEndian16(segment);
        bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (fread(segment + 2, 1, 5, file) != 5) return false;
            height = bigEndian16(segment + 3);
            width = bigEndian16(segment + 5);
            return true;
        }
        if (length < 2 || fseek(file, static_cast<long>(length - 2), SEEK_CUR) != 0) return false;
    }
}

// How many pixel bytes a reader may make of one file byte. Deflate expands at most about 1032 to
// 1, and a PNG row may pack 8 pixels into a byte that becomes up to 4 bytes each: 32 x 1032. The
// others (JPEG, BMP run lengths, GIF) stay far below the general figure.
constexpr long long kPngExpansion = 33024;
constexpr long long kMostExpansion = 8192;
constexpr long long kAlwaysAllowedBytes = 64LL << 20;

long long fileSize(FILE* file) {
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    long size = ftell(file);
    return size < 0 ? -1 : size;
}

// Each chunk: 4 bytes length, 4 bytes type, the data, 4 bytes check value.
bool pngChunksFit(FILE* file, long long size) {
    long long offset = 8;
    while (offset < size) {
        unsigned char chunk[8];
        if (fseek(file, offset, SEEK_SET) != 0 || fread(chunk, 1, 8, file) != 8) return false;
        long long length = bigEndian32(chunk);
        if (length > 0x7fffffffLL || offset + 12 + length > size) return false;
        if (memcmp(chunk + 4, "IEND", 4) == 0) return true;
        offset += 12 + length;
    }
    return false;
}

// The samples of a PNM file after its header: binary ones exactly, text ones at one byte each.
bool pnmSamplesFit(FILE* file, long long size, int kind) {
    long long width = 0, height = 0, maxValue = 1;
    if (fseek(file, 2, SEEK_SET) != 0 || !pnmNumber(file, width) || !pnmNumber(file, height)) return false;
    if (kind != '1' && kind != '4' && !pnmNumber(file, maxValue)) return false;
    if (maxValue < 1 || maxValue > 65535) return false;
    long long left = size - ftell(file);
    long long bytesPerSample = maxValue > 255 ? 2 : 1;
    switch (kind) {
        case '4':
            return (width + 7) / 8 * height <= left;
        case '5':
            return width * height * bytesPerSample <= left;
        case '6':
            return width * height * 3 * bytesPerSample <= left;
        case '1':
        case '2':
            return width * height <= left;
        case '3':
            return width * height * 3 <= left;
        default:
            return true;
    }
}

}  // namespace

// Starts like a picture of a kind whose header readPictureSize reads.
bool hasKnownSignature(const char* path) {
    File file(openRegular(path));
    if (!file) return false;
    unsigned char head[4] = {};
    size_t got = fread(head, 1, sizeof head, file.get());
    if (got < 2) return false;
    return (head[0] == 'P' && head[1] >= '1' && head[1] <= '7') || (head[0] == 0xFF && head[1] == 0xD8) ||
           (head[0] == 'B' && head[1] == 'M') || (got == 4 && memcmp(head, "\x89PNG", 4) == 0) ||
           (got == 4 && memcmp(head, "GIF8", 4) == 0);
}

bool pictureFitsFile(const char* path) {
    long long width = 0, height = 0;
    // The toolkit's readers are more lenient than ours; a header we cannot read is not passed on.
    if (!readPictureSize(path, width, height)) return !hasKnownSignature(path);
    // The toolkit's PNM reader reads past a zero size to the next number; no reader makes an
    // empty picture we could use.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    File file(openRegular(path));
    if (!file) return true;
    const long long size = fileSize(file.get());
    if (size < 0) return true;
    unsigned char head[2] = {};
    fseek(file.get(), 0, SEEK_SET);
    if (fread(head, 1, 2, file.get()) != 2) return false;
    if (head[0] == 0x89 && !pngChunksFit(file.get(), size)) return false;
    if (head[0] == 'P' && !pnmSamplesFit(file.get(), size, head[1])) return false;
    const long long decodedBytes = width * height * 4;
    const long long expansion = head[0] == 0x89 ? kPngExpansion : kMostExpansion;
    return decodedBytes <= kAlwaysAllowedBytes || decodedBytes / expansion <= size;
}

bool readPictureSize(const char* path, long long& width, long long& height) {
    File file(openRegular(path));
    if (!file) return false;
    unsigned char head[26] = {};
    size_t got = fread(head, 1, sizeof head, file.get());
    if (got >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && isspace(head[2])) {
        fseek(file.get(), 2, SEEK_SET);
        return pnmNumber(file.get(), width) && pnmNumber(file.get(), height);
    }
    if (got >= 24 && memcmp(head, "\x89PNG", 4) == 0) {
        width = bigEndian32(head + 16);
        height = bigEndian32(head + 20);
        return true;
    }
    if (got >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
        fseek(file.get(), 0, SEEK_SET);
        return jpegSize(file.get(), width, height);
    }
    if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
        if (littleEndian32(head + 14) == 12) {  // the old OS/2 header: 16-bit sizes
            width = littleEndian16(head + 18);
            height = littleEndian16(head + 20);
            return true;
        }
        width = littleEndian32(head + 18);
        height = llabs(littleEndian32(head + 22));  // negative: rows stored top first
        return true;
    }
    if (got >= 10 && memcmp(head, "GIF8", 4) == 0) {
        width = littleEndian16(head + 6);
        height = littleEndian16(head + 8);
        return true;
    }
    return false;
}

}  // namespace features
