// Reading the pictures the viewer shows.
#pragma once

#include <string>

class Fl_Shared_Image;

namespace features {

// The picture at its own size, with one reference for the caller; null when the file is missing,
// damaged, or too large to show (a side over kLargestPictureSide). The decoders' complaints are
// kept off standard error.
Fl_Shared_Image* openPicture(const std::string& path);

// Two pictures side by side below the menu bar must still fit the window system's 32767 pixels,
// and the toolkit's readers must be able to size their arrays without overflow.
constexpr long long kLargestPictureSide = 16383;

}  // namespace features
