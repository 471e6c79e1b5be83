#include "viewer/pictureFile.h"

#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "engine/pictureSize.h"

namespace {

void ignoreMessage(const char*, ...) {}

// The toolkit and its decoders report damaged files on standard error; the viewer says so in
// its own alert instead.
class QuietStandardError {
public:
    QuietStandardError() : warning_(Fl::warning), error_(Fl::error) {
        Fl::warning = ignoreMessage;
        Fl::error = ignoreMessage;
        fflush(stderr);
        saved_ = dup(2);
        const int devNull = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && devNull >= 0) dup2(devNull, 2);
        if (devNull >= 0) close(devNull);
    }
    ~QuietStandardError() {
        fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
        Fl::warning = warning_;
        Fl::error = error_;
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    void (*warning_)(const char*, ...);
    void (*error_)(const char*, ...);
    int saved_ = -1;
};

}  // namespace

Fl_Shared_Image* openPicture(const std::string& path) {
    long long width = 0, height = 0;
    if (readPictureSize(path.c_str(), width, height) &&
        (width > kLargestPictureSide || height > kLargestPictureSide)) {
        return nullptr;
    }
    Fl_Shared_Image* picture = nullptr;
    {
        QuietStandardError quiet;
        picture = Fl_Shared_Image::get(path.c_str(), 0, 0);
    }
    // A damaged file still gives a shared image, but one without pixels.
    if (picture && (picture->fail() || picture->w() <= 0 || picture->h() <= 0 ||
                    picture->w() > kLargestPictureSide || picture->h() > kLargestPictureSide)) {
        picture->release();
        picture = nullptr;
    }
    return picture;
}
