// The viewer's pictures, opened through the guarded reader with the window system's size limit.
#include "viewer/pictureFile.h"

#include <FL/Fl_Shared_Image.H>

#include "engine/pixels/pictureReader.h"

namespace features {

Fl_Shared_Image* openPicture(const std::string& path) {
    std::string problem;
    Fl_Shared_Image* picture = readPicture(
        path.c_str(), PictureLimits{kLargestPictureSide, kLargestPictureSide * kLargestPictureSide}, problem);
    // A damaged file still gives a shared image, but one without pixels.
    if (picture && !pictureDecoded(picture)) {
        picture->release();
        picture = nullptr;
    }
    return picture;
}

}  // namespace features
