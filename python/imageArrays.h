// Pictures as numpy arrays: the engine's float RGB image over an array's memory, and back.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "engine/pixels/prepare.h"
#include "imagelib/image.h"

namespace features {

// An (h, w, 3) or gray (h, w) array of uint8 or float32 as the detectors' image; bytes become
// byte / 255 as the picture readers make them. A float32 (h, w, 3) image refers to the array's
// memory when its rows are whole pixels apart (C order, or a crop of such an array); others to a
// converted copy. keep holds what the image refers to and must outlive it. Raises ValueError for
// another shape or type, an empty image or one too large for the detectors.
CFloat32Image imageFromArray(const pybind11::array& array, pybind11::object& keep);

// Reads a picture file exactly as computeFeatures does. Raises OSError when it cannot be opened,
// ValueError when it is damaged, too large or not a picture; both name the picture. Takes the GIL's place itself.
CFloat32Image readImageFile(const std::string& path);
// The same picture for the detectors, which read its rows without a float copy.
void readPictureFile(const std::string& path, DetectionPicture& picture);

// The image as an (h, w, 3) float32 array, without a copy when its rows carry no padding.
pybind11::array arrayFromImage(const CFloat32Image& image);

void bindImageArrays(pybind11::module_& module);

}  // namespace features
