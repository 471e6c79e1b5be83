// The toolkit's readers size their pixel arrays as int products of the declared width, height and
// depth, which wrap for huge declared sizes; reading the header first lets us refuse those files.
#include "engine/pictureSize.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Recognises a picture format by its first bytes and takes the declared width and height from that
// format's header, without decoding pixels. Formats with sizes at fixed offsets are answered from
// the 26 bytes read at the start; PNM and JPEG rewind the file and scan it, because their sizes
// have no fixed place. Each branch first checks that enough bytes arrived. The file closes itself
// on every return, and a false result may still have changed width.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

long long bigEndian16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
long long bigEndian32(const unsigned char* p) {
    // The top byte is widened before its shift, so sizes from 2^31 up stay positive.
    return (static_cast<long long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
long long littleEndian16(const unsigned char* p) { return p[0] | (p[1] << 8); }
// Passing through int32_t keeps the sign: four 0xFF bytes give -1, which BMP heights rely on.
long long littleEndian32(const unsigned char* p) {
    return static_cast<long long>(static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)));
}

// Next decimal number of a PNM header, skipping blanks and # comments.
bool pnmNumber(FILE* file, long long& value) {
    int c = fgetc(file);
    while (c != EOF && (isspace(c) || c == '#')) {
        if (c == '#')
            while (c != EOF && c != '\n') c = fgetc(file);
        c = fgetc(file);
    }
    if (c == EOF || !isdigit(c)) return false;
    value = 0;
    while (c != EOF && isdigit(c)) {
        // Once the value reaches 1000000000 further digits are read but dropped, so it stays below
        // 10^10 and cannot overflow however long the number is.
        value = value < 1000000000LL ? value * 10 + (c - '0') : value;  // huge enough to refuse
        c = fgetc(file);
    }
    return true;
}

// Walks the JPEG markers to the first start-of-frame segment.
bool jpegSize(FILE* file, long long& width, long long& height) {
    for (;;) {
        int c = fgetc(file);
        if (c != 0xFF) return false;
        int marker;
        // A marker may be preceded by any number of 0xFF fill bytes.
        do marker = fgetc(file);
        while (marker == 0xFF);
        if (marker == EOF) return false;
        // These markers stand alone, with no length field to read or skip.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        unsigned char segment[7];
        if (fread(segment, 1, 2, file) != 2) return false;
        long long length = bigEndian16(segment);
        // 0xC4, 0xC8 and 0xCC lie within the range but do not start a frame, so their contents
        // must not be taken for sizes.
        bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (fread(segment + 2, 1, 5, file) != 5) return false;
            // The segment holds a two-byte length, one byte of sample precision, then height
            // before width.
            height = bigEndian16(segment + 3);
            width = bigEndian16(segment + 5);
            return true;
        }
        // The length counts its own two bytes, already read: a length of 16 leaves 14 to skip.
        // Less than 2 would move backwards.
        if (length < 2 || fseek(file, static_cast<long>(length - 2), SEEK_CUR) != 0) return false;
    }
}

}  // namespace

bool readPictureSize(const char* path, long long& width, long long& height) {
    File file(fopen(path, "rb"));
    if (!file) return false;
    unsigned char head[26] = {};
    size_t got = fread(head, 1, sizeof head, file.get());
    if (got >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') {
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
        // The value is already a long long, so even -2147483648 has a representable magnitude.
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
