// The guarded picture reader and the row converter.
#include "engine/pixels/pictureReader.h"

#include <FL/Fl_Shared_Image.H>
#include <FL/Fl_Image.H>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <mutex>

#include "engine/pixels/pictureSize.h"
#include "support/fileIdentity.h"
#include "engine/pixels/internal/quietStandardError.h"

namespace features {

namespace {

// The toolkit keeps one cache of shared images for the whole process: reading and releasing take
// turns. Converting a picture's pixels needs no lock; the caller's reference keeps it alive.
std::mutex& toolkitImages() {
    static std::mutex images;
    return images;
}

}  // namespace

void registerPictureReaders() {
    static std::once_flag once;
    std::call_once(once, [] { fl_register_images(); });
}

const char* const kDamagedPicture = "damaged or unreadable image file";

Fl_Shared_Image* readPicture(const char* path, const PictureLimits& limits, std::string& problem) {
    problem.clear();
    const auto refused = [&](const char* why) -> Fl_Shared_Image* {
        problem = std::string("image ") + path + ": " + why;
        return nullptr;
    };
    // Said plainly here: a missing file would otherwise look like a format no reader knows. Opened
    // without waiting, and only a regular file is read: the readers open a file several times,
    // which a pipe cannot serve, and opening a pipe would wait for its writer.
    struct stat status;
    const int fd = openWithoutWaiting(path, status);
    if (fd < 0) return refused("could not open");
    close(fd);
    if (!S_ISREG(status.st_mode)) return refused("not a regular file");
    long long width = 0, height = 0;
    if (readPictureSize(path, width, height) &&
        (width > limits.largestSide || height > limits.largestSide || width * height > limits.mostPixels)) {
        return refused("image is too large");
    }
    if (!pictureFitsFile(path)) return refused(kDamagedPicture);
    std::lock_guard<std::mutex> lock(toolkitImages());
    registerPictureReaders();
    Fl_Shared_Image* picture = nullptr;
    {
        QuietStandardError quiet;
        picture = Fl_Shared_Image::get(path, 0, 0);
    }
    if (picture != nullptr && (picture->w() > limits.largestSide || picture->h() > limits.largestSide)) {
        picture->release();
        return refused("image is too large");
    }
    return picture;
}

void releasePicture(Fl_Shared_Image* picture) {
    if (picture == nullptr) return;
    std::lock_guard<std::mutex> lock(toolkitImages());
    picture->release();
}

bool pictureDecoded(const Fl_Shared_Image* picture) {
    // The toolkit's fail() is not const, though it only reads.
    return picture != nullptr && !const_cast<Fl_Shared_Image*>(picture)->fail() && picture->w() > 0 && picture->h() > 0;
}

int pictureWidth(const Fl_Shared_Image* picture) { return picture->w(); }
int pictureHeight(const Fl_Shared_Image* picture) { return picture->h(); }

bool pictureHasPixels(const Fl_Shared_Image* picture) {
    return pictureHasPixels(static_cast<const Fl_Image*>(picture));
}

void pictureRgbRow(const Fl_Shared_Image* picture, int y, unsigned char* rgb) {
    pictureRgbRow(static_cast<const Fl_Image*>(picture), y, rgb);
}

bool pictureHasPixels(const Fl_Image* picture) {
    return picture != nullptr && picture->count() == 1 && picture->d() >= 1 && picture->d() <= 4 &&
           picture->data() != nullptr && picture->data()[0] != nullptr;
}

const unsigned char* pictureRow(const Fl_Image* picture, int y) {
    const std::size_t stride = picture->ld() != 0 ? static_cast<std::size_t>(picture->ld())
                                                  : static_cast<std::size_t>(picture->w()) * picture->d();
    return reinterpret_cast<const unsigned char*>(picture->data()[0]) + stride * y;
}

void pictureRgbRow(const Fl_Image* picture, int y, unsigned char* rgb) {
    const int width = picture->w(), depth = picture->d();
    const unsigned char* p = pictureRow(picture, y);
    if (depth < 3) {
        for (int x = 0; x < width; ++x, p += depth) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = p[0];
    } else {
        for (int x = 0; x < width; ++x, p += depth) {
            rgb[3 * x] = p[0];
            rgb[3 * x + 1] = p[1];
            rgb[3 * x + 2] = p[2];
        }
    }
}

}  // namespace features
