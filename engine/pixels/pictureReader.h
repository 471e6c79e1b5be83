// The one way the program opens a picture file through the toolkit (its readers are registered at
// the first call): the header is checked before
// anything is decoded (size limits, a file that cannot back what it declares), the decoders'
// complaints are kept off standard error, and pixels are read row by row honouring the toolkit's
// row padding.
#pragma once

#include <memory>
#include <string>

class Fl_Image;
class Fl_Shared_Image;

namespace features {

struct PictureLimits {
    long long largestSide;  // neither width nor height may exceed this
    long long mostPixels;   // nor width times height this
};

// Registers the toolkit's picture readers, once; readPicture does so itself. The viewer calls it
// at start so that its file chooser previews pictures too.
void registerPictureReaders();

// The picture at its own size with one reference for the caller, or null. Null with `problem`
// empty means that no reader of the toolkit knows the file; otherwise `problem` says why the file
// was refused before decoding: "image PATH: " then "could not open", "not a regular file", "image
// is too large" or kDamagedPicture. A damaged file may still come back, as a picture without
// pixels: see pictureHasPixels. Safe to call from several threads at once.
Fl_Shared_Image* readPicture(const char* path, const PictureLimits& limits, std::string& problem);
extern const char* const kDamagedPicture;  // "damaged or unreadable image file"
// Gives back a picture of readPicture's (null is fine); safe from several threads at once.
void releasePicture(Fl_Shared_Image* picture);

// A picture of readPicture's, given back when it goes.
struct PictureRelease {
    void operator()(Fl_Shared_Image* picture) const { releasePicture(picture); }
};
using HeldPicture = std::unique_ptr<Fl_Shared_Image, PictureRelease>;

// Whether the toolkit decoded the picture: it did not fail and has a width and a height.
// Taking the shared picture itself lets callers use these without the toolkit's headers.
bool pictureDecoded(const Fl_Shared_Image* picture);
int pictureWidth(const Fl_Shared_Image* picture);
int pictureHeight(const Fl_Shared_Image* picture);
bool pictureHasPixels(const Fl_Shared_Image* picture);
void pictureRgbRow(const Fl_Shared_Image* picture, int y, unsigned char* rgb);

// Whether the picture holds one array of 1 to 4 bytes per pixel (pixmaps made of GIF and XPM
// files and bitmaps do not).
bool pictureHasPixels(const Fl_Image* picture);

// Row y of a picture with pixels as the toolkit holds it: d() bytes per pixel.
const unsigned char* pictureRow(const Fl_Image* picture, int y);
// Row y of a picture with pixels as red, green and blue bytes (3 × width); gray gives three equal
// bands and alpha is dropped.
void pictureRgbRow(const Fl_Image* picture, int y, unsigned char* rgb);

}  // namespace features
