#include "viewer/pictureFile.h"

#include <FL/Fl_Shared_Image.H>

#include "engine/pictureSize.h"
#include "engine/quietStandardError.h"

Fl_Shared_Image* openPicture(const std::string& path) {
    long long width = 0, height = 0;
    if (readPictureSize(path.c_str(), width, height) &&
        (width > kLargestPictureSide || height > kLargestPictureSide)) {
        return nullptr;
    }
    if (!pictureFitsFile(path.c_str())) return nullptr;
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
