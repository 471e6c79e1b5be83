// The image loader of the detection path on arbitrary bytes: the first byte picks the name the
// file is given (.ppm, .png, .jpg, .tga, .pgm), the rest is its content. A float image or a
// refusal, nothing else.
#include <FL/Fl_Shared_Image.H>

#include <new>

#include "engine/pixels/prepare.h"
#include "fuzz/fuzzSupport.h"
#include "imagelib/image.h"

using namespace features;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = (fl_register_images(), true);
    (void)registered;
    if (size < 1) return 0;
    static const char* const kNames[] = {"input.ppm", "input.png", "input.jpg", "input.tga", "input.pgm"};
    const char* name = kNames[data[0] % 5];
    std::string path = fuzz::writeScratch(name, data + 1, size - 1);
    CFloat32Image image;
    try {
        loadFeatureImage(path.c_str(), image);
    } catch (const CError&) {
    } catch (const std::bad_alloc&) {
    }
    // The loader keeps its reference, as the program does; drop it here so that the next input
    // under the same name is read afresh.
    while (Fl_Shared_Image* shared = Fl_Shared_Image::find(path.c_str())) {
        int references = shared->refcount();
        for (int i = 0; i < references; ++i) shared->release();
        if (references <= 0) break;
    }
    return 0;
}
