// The width and height a picture file declares, read from its header alone.
#pragma once

namespace features {

// Knows the PNM family, PNG, JPEG, BMP and GIF. False for anything else, a header cut short, or
// what is not a regular file.
bool readPictureSize(const char* path, long long& width, long long& height);

// Whether the file could back what its header declares, so that reading it allocates nothing the
// file cannot justify: every PNG chunk lies inside the file, a binary PNM file holds all its
// samples, and no picture decodes to far more than its file could expand to (small pictures always
// pass). Files it does not know pass.
bool pictureFitsFile(const char* path);

}  // namespace features
