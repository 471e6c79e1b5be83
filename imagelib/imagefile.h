// Image files: TGA reading and writing (8-bit images), chosen by the ".tga" extension.
#pragma once

#include <cstdio>

#include "imagelib/image.h"
#include "support/outputFile.h"

namespace features {

// Reads a ".tga" file into image (reshaped to the file). An image without an element type
// becomes an 8-bit image; other element types are refused.
void ReadFile(CImage& image, const char* filename);
// Writes an 8-bit image to a ".tga" file.
void WriteFile(const CImage& image, const char* filename);
// The same in two steps, for files that are written before it is known that they are kept:
// WriteFileUnpublished writes and syncs the file under a temporary name beside file.path(), and
// PublishTga gives it its name (each raises WriteFile's errors); a file never published is removed
// when file goes.
void WriteFileUnpublished(const CImage& image, OutputFile& file);
void PublishTga(OutputFile& file);

// Reads an uncompressed or run-length encoded TGA file: 1 band for gray files (and gray-ramp
// colour maps), else 4 bands (blue, green, red, alpha). Row 0 is the bottom row of the picture.
void ReadFileTGA(CUint8Image& image, const char* filename);
// Writes a 1-, 3- or 4-band image, row 0 first (bottom-left origin), bands as stored.
void WriteFileTGA(CUint8Image image, const char* filename);

// The reader's source of single pixels; lives for one file, so that a run-length packet may
// continue from one row into the next.
struct TgaPixelReader {
    int pixelsLeft = 0;
    bool runLengthEncoded = false;
    bool inRun = false;
    unsigned char pixel[4] = {0, 0, 0, 0};

    // The next pixel's n bytes, valid until the next call.
    const unsigned char* ReadPixel(int n, std::FILE* file);
};

}  // namespace features
