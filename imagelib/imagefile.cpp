// TGA reading and writing.
//
// The reader trusts nothing in the header: it never reads outside the file's data or the
// 256-entry colour-map table, and a header that declares far more pixels than the file can
// hold is refused before the image memory is made, so a small file cannot cost gigabytes.
#include "imagelib/imagefile.h"

#include <cstring>
#include <memory>
#include <string>

#include "support/outputFile.h"

namespace features {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
// Closes the file on every error path; the success path closes it explicitly to check errors.
typedef std::unique_ptr<std::FILE, FileCloser> FileHandle;

bool HasTgaExtension(const char* filename) {
    const char* dot = std::strrchr(filename, '.');
    return dot && std::strcmp(dot, ".tga") == 0;
}

void CheckWritable(const CImage& image, const char* filename) {
    if (!HasTgaExtension(filename)) throw CError("WriteFile(%s): file type not supported", filename);
    if (image.PixelType() != PixelTypeId::UInt8) throw CError("WriteFile(%s): can only write 8-bit images", filename);
}

[[noreturn]] void ThrowClosingError(const OutputFile& file) {
    throw CError(("WriteFileTGA(" + file.path() + "): error closing file: " + file.reason()).c_str());
}

int Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Images above this many bytes are checked against the file's length before their memory is
// made; smaller ones are read as far as the file goes, filling the rows it holds.
const long long kEagerCheckBytes = 16LL << 20;

// Bytes left in the file from the current position, or -1 when the file cannot tell.
long long RemainingBytes(std::FILE* f, const char* filename) {
    long start = std::ftell(f);
    if (start < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    if (std::fseek(f, start, SEEK_SET) != 0) throw CError("ReadFileTGA(%s): could not seek", filename);
    return end < start ? -1 : (long long)end - start;
}

// The header's fields the reader uses.
struct TgaHeader {
    int colorMapType, imageType, mapLength, mapEntryBits, width, height, bytesPerPixel;
    bool topRowFirst;
};

// Reads the header and skips the image id after it.
TgaHeader ReadTgaHeader(std::FILE* f, const char* filename) {
    unsigned char header[18];
    if (std::fread(header, 1, 18, f) != 18) throw CError("ReadFileTGA(%s): file is too short", filename);
    const int idLength = header[0];
    TgaHeader h;
    h.colorMapType = header[1];
    h.imageType = header[2];
    h.mapLength = Read16(header + 5);
    h.mapEntryBits = header[7];
    h.width = Read16(header + 12);
    h.height = Read16(header + 14);
    h.bytesPerPixel = (header[16] + 7) / 8;
    h.topRowFirst = (header[17] & 0x20) != 0;
    if (idLength != 0) {
        unsigned char skip[255];
        if (std::fread(skip, 1, idLength, f) != (size_t)idLength)
            throw CError("ReadFileTGA(%s): file is too short", filename);
    }
    return h;
}

// Reads the colour map, if any, into colorMap (entries beyond the map's length, or all without
// a map, stay zero: black); returns whether it is the gray ramp, entry i = (i, i, i).
bool ReadColorMap(const TgaHeader& h, std::FILE* f, const char* filename, unsigned char colorMap[768]) {
    if (h.colorMapType != 1) return false;
    if (h.mapEntryBits != 24) throw CError("ReadFileTGA(%s): only 24-bit colormap currently supported", filename);
    if (3 * h.mapLength > 768) throw CError("ReadFileTGA(%s): colormap is too large", filename);
    if (std::fread(colorMap, 1, 3 * h.mapLength, f) != (size_t)(3 * h.mapLength))
        throw CError("ReadFileTGA(%s): could not read the colormap", filename);
    bool grayRamp = true;
    for (int i = 0; i < h.mapLength; i++)
        for (int c = 0; c < 3; c++) grayRamp = grayRamp && colorMap[3 * i + c] == i;
    return grayRamp;
}

// How the file's pixels become the image's.
struct TgaLayout {
    int nBands;    // 1 for gray, else 4
    bool rle;      // run-length encoded
    bool direct;   // rows read straight into the image
    bool handled;  // a pixel size and band count the pixel loop converts
};

TgaLayout LayoutOf(const TgaHeader& h, bool grayRamp) {
    const int type = h.imageType, bytes = h.bytesPerPixel;
    const bool gray = type == 3 || type == 11 || (grayRamp && (type == 1 || type == 9));
    TgaLayout layout;
    layout.nBands = gray ? 1 : 4;
    layout.rle = (type & 8) != 0;
    layout.direct = (type == 2 || type == 3) && bytes == layout.nBands;
    layout.handled = (bytes == 1 && (layout.nBands == 1 || layout.nBands == 4)) ||
                     ((bytes == 3 || bytes == 4) && layout.nBands == 4);
    return layout;
}

// For a large image, fails now, with the error reading would end in, rather than after making
// the memory.
void CheckTgaLength(const TgaHeader& h, const TgaLayout& layout, std::FILE* f, const char* filename) {
    const long long pixels = (long long)h.width * h.height;
    const long long imageBytes = (((long long)h.width * layout.nBands + 7) & ~7LL) * h.height;
    if (!(pixels > 0 && imageBytes > kEagerCheckBytes)) return;
    if (!layout.direct && h.bytesPerPixel > 4) throw CError("ReadFileTGA: only support pixels up to 4 bytes long");
    long long needed = layout.rle ? (pixels + 127) / 128 * (1 + h.bytesPerPixel) : pixels * h.bytesPerPixel;
    long long remaining = RemainingBytes(f, filename);
    if (remaining >= 0 && remaining < needed) {
        if (layout.direct) throw CError("ReadFileTGA(%s): file is too short", filename);
        throw CError("ReadFileTGA: file is too short");
    }
    if (!layout.direct && !layout.handled)
        throw CError("ReadFileTGA(%s): unhandled pixel depth or # of bands", filename);
}

// Reads the pixels into the image, already of the header's shape.
void ReadTgaRows(const TgaHeader& h, const TgaLayout& layout, const unsigned char colorMap[768], std::FILE* f,
                 const char* filename, CImage& image) {
    const int width = h.width, height = h.height, nBands = layout.nBands, bytesPerPixel = h.bytesPerPixel;
    TgaPixelReader reader;
    reader.runLengthEncoded = layout.rle;
    for (int k = 0; k < height; k++) {
        int y = h.topRowFirst ? height - 1 - k : k;
        unsigned char* row = image.PixelPointer(0, y, 0);
        if (layout.direct) {
            size_t count = (size_t)width * nBands;
            if (std::fread(row, 1, count, f) != count) throw CError("ReadFileTGA(%s): file is too short", filename);
            continue;
        }
        for (int x = 0; x < width; x++, row += nBands) {
            const unsigned char* p = reader.ReadPixel(bytesPerPixel, f);
            if (bytesPerPixel == 1 && nBands == 1) {
                row[0] = p[0];
            } else if (bytesPerPixel == 1 && nBands == 4) {
                std::memcpy(row, colorMap + 3 * p[0], 3);
                row[3] = 255;
            } else if ((bytesPerPixel == 3 || bytesPerPixel == 4) && nBands == 4) {
                std::memcpy(row, p, bytesPerPixel);
                if (bytesPerPixel == 3) row[3] = 255;
            } else {
                throw CError("ReadFileTGA(%s): unhandled pixel depth or # of bands", filename);
            }
        }
    }
}

void ReadTga(CImage& image, const char* filename) {
    FileHandle file(std::fopen(filename, "rb"));
    if (!file) throw CError("ReadFileTGA: could not open %s", filename);
    std::FILE* f = file.get();
    const TgaHeader header = ReadTgaHeader(f, filename);
    unsigned char colorMap[768] = {};
    const bool grayRamp = ReadColorMap(header, f, filename, colorMap);
    const TgaLayout layout = LayoutOf(header, grayRamp);
    CheckTgaLength(header, layout, f, filename);
    image.EnsureShape(ImageShape(header.width, header.height, layout.nBands), PixelTypeId::UInt8, 1, false);
    ReadTgaRows(header, layout, colorMap, f, filename, image);
    if (std::fclose(file.release()) != 0) throw CError("ReadFileTGA(%s): error closing file", filename);
}

// Writes the file's temporary and syncs it; file.publish() then gives it its name.
void WriteTgaUnpublished(const CImage& image, OutputFile& file) {
    const char* filename = file.path().c_str();
    const ImageShape s = image.Shape();
    if (s.nBands != 1 && s.nBands != 3 && s.nBands != 4)
        throw CError("WriteFileTGA(%s): can only write 1, 3, or 4 bands", filename);
    // The header holds 16-bit sizes; anything larger would be written as a different picture.
    if (s.width > 65535 || s.height > 65535 || s.width < 0 || s.height < 0)
        throw CError("WriteFileTGA(%s): image is too large for a TGA file", filename);

    unsigned char header[18] = {};
    header[2] = s.nBands == 1 ? 3 : 2;
    header[12] = s.width & 0xFF;
    header[13] = (s.width >> 8) & 0xFF;
    header[14] = s.height & 0xFF;
    header[15] = (s.height >> 8) & 0xFF;
    header[16] = (unsigned char)(8 * s.nBands);

    if (!file.open()) throw CError("WriteFileTGA: could not open %s", filename);
    if (!file.write(header, 18))
        throw CError(("WriteFileTGA(" + std::string(filename) + "): could not write: " + file.reason()).c_str());
    size_t count = (size_t)s.width * s.nBands;
    for (int y = 0; y < s.height && count > 0; y++)
        if (!file.write(image.PixelPointer(0, y, 0), count))
            throw CError(("WriteFileTGA(" + std::string(filename) + "): could not write: " + file.reason()).c_str());
    if (!file.finish()) ThrowClosingError(file);
}

void WriteTga(const CImage& image, const char* filename) {
    // Written beside the target and renamed over it when complete: a failed write keeps the old file.
    OutputFile file(filename);
    WriteTgaUnpublished(image, file);
    PublishTga(file);
}

}  // namespace

const unsigned char* TgaPixelReader::ReadPixel(int n, std::FILE* file) {
    if (n > 4) throw CError("ReadFileTGA: only support pixels up to 4 bytes long");
    size_t count = n > 0 ? (size_t)n : 0;
    if (runLengthEncoded && pixelsLeft == 0) {
        int c = std::fgetc(file);
        if (c == EOF) throw CError("ReadFileTGA: file is too short");
        inRun = (c & 0x80) != 0;
        pixelsLeft = (c & 0x7F) + 1;
        if (inRun && std::fread(pixel, 1, count, file) != count) throw CError("ReadFileTGA: file is too short");
    }
    if (!runLengthEncoded || !inRun) {
        if (std::fread(pixel, 1, count, file) != count) throw CError("ReadFileTGA: file is too short");
    }
    if (runLengthEncoded) pixelsLeft--;
    return pixel;
}

void ReadFileTGA(CUint8Image& image, const char* filename) { ReadTga(image, filename); }

void WriteFileTGA(CUint8Image image, const char* filename) { WriteTga(image, filename); }

void ReadFile(CImage& image, const char* filename) {
    if (!HasTgaExtension(filename)) throw CError("ReadFile(%s): file type not supported", filename);
    if (image.PixelType() == PixelTypeId::None) image.EnsureShape(ImageShape(), PixelTypeId::UInt8, 1, true);
    if (image.PixelType() != PixelTypeId::UInt8)
        throw CError("ReadFile(%s): haven't implemented conversions yet", filename);
    ReadTga(image, filename);
}

void WriteFile(const CImage& image, const char* filename) {
    CheckWritable(image, filename);
    WriteTga(image, filename);
}

void WriteFileUnpublished(const CImage& image, OutputFile& file) {
    CheckWritable(image, file.path().c_str());
    WriteTgaUnpublished(image, file);
}

void PublishTga(OutputFile& file) {
    if (!file.publish()) ThrowClosingError(file);
}

}  // namespace features
