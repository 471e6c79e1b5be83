// TGA files through ReadFile: a result or the library's error, nothing else.
#include "fuzz/fuzzSupport.h"
#include "imagelib/image.h"
#include "imagelib/imagefile.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz::writeScratch("input.tga", data, size);
    CUint8Image image;
    try {
        ReadFile(image, path.c_str());
    } catch (const CError&) {
    }
    return 0;
}
