// read_image and the passage of pictures between numpy arrays and the engine's float images.
#include "python/imageArrays.h"

#include <cstring>

#include "engine/pixels/prepare.h"
#include "python/pythonErrors.h"

namespace features {

namespace py = pybind11;

namespace {

bool fitsDetectors(long long width, long long height) {
    return width <= kDetectionPictureLimits.largestSide && height <= kDetectionPictureLimits.largestSide &&
           width * height <= kDetectionPictureLimits.mostPixels;
}

}  // namespace

CFloat32Image imageFromArray(const py::array& array, py::object& keep) {
    if (array.ndim() != 3 || array.shape(2) != 3 || !array.dtype().is(py::dtype::of<float>())) {
        throw py::value_error("the image must be a float32 array of shape (h, w, 3), got " +
                              std::string(py::str(array.dtype())) + " of shape " +
                              std::string(py::str(array.attr("shape"))));
    }
    const long long height = array.shape(0), width = array.shape(1);
    if (width == 0 || height == 0) throw py::value_error("the image is empty");
    if (!fitsDetectors(width, height)) throw py::value_error("image is too large");

    const py::ssize_t pixelBytes = 3 * sizeof(float);
    const py::ssize_t rowBytes = array.strides(0);
    const bool sharable = array.strides(2) == sizeof(float) && array.strides(1) == pixelBytes && rowBytes > 0 &&
                          rowBytes % pixelBytes == 0 && rowBytes / pixelBytes >= width &&
                          rowBytes * height <= 0x7fffffffLL &&
                          reinterpret_cast<std::uintptr_t>(array.data()) % alignof(float) == 0;
    py::array source = array;
    py::ssize_t rowPixels = rowBytes / pixelBytes;
    if (!sharable) {
        source = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
        rowPixels = width;
    }
    keep = source;
    CFloat32Image image;
    image.Reallocate(ImageShape(static_cast<int>(width), static_cast<int>(height), 3), const_cast<void*>(source.data()),
                     false, static_cast<int>(rowPixels));
    return image;
}

namespace {

// read(path) as the commands read pictures, with their words for what goes wrong.
template <class Read>
void readPictureWith(const std::string& path, Read read) {
    bool converted = false;
    try {
        withoutGil("reading " + path, [&] { converted = read(path.c_str()); });
    } catch (const py::value_error&) {
        if (!fileOpens(path)) throw FileError("loadFeatureImage: could not open " + path);
        throw;
    }
    if (!converted) throw py::value_error("couldn't convert image to RGB format");
}

}  // namespace

CFloat32Image readImageFile(const std::string& path) {
    CFloat32Image image;
    readPictureWith(path, [&](const char* file) { return readFeatureImage(file, image); });
    return image;
}

void readPictureFile(const std::string& path, DetectionPicture& picture) {
    readPictureWith(path, [&](const char* file) { return readFeaturePicture(file, picture); });
}

py::array arrayFromImage(const CFloat32Image& image) {
    const ImageShape shape = image.Shape();
    const py::ssize_t pixelBytes = 3 * sizeof(float);
    if (image.rowBytes == shape.width * pixelBytes) {
        // The array keeps the image's memory alive through its own counted reference.
        auto* owner = new CFloat32Image(image);
        py::capsule release(owner, [](void* pointer) { delete static_cast<CFloat32Image*>(pointer); });
        return py::array_t<float>({py::ssize_t(shape.height), py::ssize_t(shape.width), py::ssize_t(3)},
                                  {py::ssize_t(image.rowBytes), pixelBytes, py::ssize_t(sizeof(float))}, owner->Row(0),
                                  release);
    }
    py::array_t<float> array({py::ssize_t(shape.height), py::ssize_t(shape.width), py::ssize_t(3)});
    for (int y = 0; y < shape.height; ++y)
        std::memcpy(array.mutable_data(y), image.Row(y), static_cast<std::size_t>(shape.width) * pixelBytes);
    return array;
}

void bindImageArrays(py::module_& module) {
    module.def(
        "read_image", [](const py::object& path) { return arrayFromImage(readImageFile(pathArgument(path))); },
        py::arg("path"),
        R"(Reads a picture file (JPEG, PNG, the PNM family, BMP, TGA) as the detectors see it:
an (h, w, 3) float32 array, red first, values 0 to 1; gray pictures give three
equal bands, alpha is dropped. Raises OSError when the file cannot be opened and
ValueError when it is damaged, too large or not a picture.)");
}

}  // namespace features
