// PNG files through libpng, written whole or not at all.
#include "pictures/pngWriter.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "support/outputFile.h"

namespace features {

namespace {

// libpng would print its complaints on standard error; the caller reports failure instead.
void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}

// libpng reports through longjmp; nothing with a destructor lives in this frame.
bool writeRows(FILE* file, const RgbImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.at(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool savePng(const std::string& path, const RgbImage& image, std::string& problem) {
    if (image.width <= 0 || image.height <= 0) {
        problem = "couldn't write " + path + ": the picture has no pixels";
        return false;
    }
    OutputFile file(path);
    bool ok = file.open();
    if (ok && !writeRows(file.stream(), image)) {
        file.failed(errno);
        ok = false;
    }
    ok = ok && file.commit();
    if (!ok) problem = "couldn't write " + path + ": " + file.reason();
    return ok;
}

}  // namespace features
