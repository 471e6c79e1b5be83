// JPEG files through libjpeg, encoded in memory and written whole or not at all.
#include "pictures/jpegWriter.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <memory>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "support/outputFile.h"

namespace features {

namespace {

struct QuietErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg would print on standard error and exit; the caller reports failure instead.
void onJpegError(j_common_ptr info) { longjmp(reinterpret_cast<QuietErrors*>(info->err)->jump, 1); }
void onJpegMessage(j_common_ptr, int) {}

// libjpeg reports through longjmp; nothing with a destructor lives in this frame.
bool encode(const RgbImage& image, int quality, unsigned char*& bytes, unsigned long& size) {
    jpeg_compress_struct info;
    QuietErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onJpegError;
    errors.manager.emit_message = onJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    // Colour halved across only (4:2:2): the one-pixel match lines run mostly across the picture,
    // and with the colour halved down too they fade into the photograph.
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.at(0, static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool saveJpeg(const std::string& path, const RgbImage& image, int quality, std::string& problem) {
    if (image.width <= 0 || image.height <= 0) {
        problem = "couldn't write " + path + ": the picture has no pixels";
        return false;
    }
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool encoded = encode(image, quality, bytes, size);
    const std::unique_ptr<unsigned char, decltype(&free)> owned(bytes, &free);
    if (!encoded) {
        problem = "couldn't write " + path + ": couldn't encode the picture";
        return false;
    }
    return writeWholeFile(path, std::string(reinterpret_cast<const char*>(bytes), size), problem);
}

}  // namespace features
