// read_image and the passage of pictures between numpy arrays and the engine's float images.
#include "python/imageArrays.h"

#include <cmath>
#include <cctype>
#include <cstdint>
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

// A uint8 picture or a gray float32 one as the float RGB image: bytes / 255 in float, as the
// picture readers convert them, and gray values in all three bands, as their gray readers do.
CFloat32Image convertedImage(const py::array& array) {
    const bool bytes = array.dtype().is(py::dtype::of<std::uint8_t>());
    const int height = static_cast<int>(array.shape(0)), width = static_cast<int>(array.shape(1));
    const int bands = array.ndim() == 3 ? 3 : 1;
    CFloat32Image image(width, height, 3);
    for (int y = 0; y < height; ++y) {
        float* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < 3; ++b) {
                const py::ssize_t offset =
                    y * array.strides(0) + x * array.strides(1) + (bands == 3 ? b * array.strides(2) : 0);
                const char* at = static_cast<const char*>(array.data()) + offset;
                float value;
                if (bytes) {
                    value = *reinterpret_cast<const std::uint8_t*>(at) / 255.0f;
                } else {
                    std::memcpy(&value, at, sizeof value);
                }
                row[3 * x + b] = value;
            }
        }
    }
    return image;
}

}  // namespace

CFloat32Image imageFromArray(const py::array& array, py::object& keep) {
    const bool bytes = array.dtype().is(py::dtype::of<std::uint8_t>());
    const bool floats = array.dtype().is(py::dtype::of<float>());
    const bool colour = array.ndim() == 3 && array.shape(2) == 3;
    if (!(bytes || floats) || !(colour || array.ndim() == 2)) {
        throw py::value_error("image must be a uint8 or float32 array of shape (h, w, 3) or (h, w), got " +
                              std::string(py::str(array.dtype())) + " of shape " +
                              std::string(py::str(array.attr("shape"))));
    }
    const long long height = array.shape(0), width = array.shape(1);
    if (width == 0 || height == 0) throw py::value_error("image is empty");
    if (!fitsDetectors(width, height)) throw py::value_error("image is too large");
    if (floats) {
        // Not a number or an infinity would make every pixel a corner: such a picture is refused.
        // In row order whatever the layout, each value copied out, as the array may be unaligned.
        const auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
        const char* data = reinterpret_cast<const char*>(values.data());
        for (py::ssize_t k = 0; k < values.size(); ++k) {
            float value;
            std::memcpy(&value, data + k * static_cast<py::ssize_t>(sizeof value), sizeof value);
            if (!std::isfinite(value)) throw py::value_error("image holds values that are not finite numbers");
        }
    }
    if (bytes || !colour) return convertedImage(array);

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

// The readers' reason without the name of the function that read: "ReadFileTGA(P): file is too
// short" and "ReadFileTGA: ..." give "file is too short" and "...".
std::string readerReason(const std::string& message, const std::string& path) {
    std::size_t name = 0;
    while (name < message.size() && std::isalnum(static_cast<unsigned char>(message[name]))) ++name;
    for (const std::string& rest : {"(" + path + "): ", std::string(": ")}) {
        if (name > 0 && message.compare(name, rest.size(), rest) == 0) return message.substr(name + rest.size());
    }
    return message;
}

// read(path) as the commands read pictures, with words that name the picture rather than the
// reader: "couldn't open picture P", "picture P: <what is wrong>".
template <class Read>
void readPictureWith(const std::string& path, Read read) {
    bool converted = false;
    try {
        withoutGil("reading " + path, [&] { converted = read(path.c_str()); });
    } catch (const py::value_error& error) {
        if (!fileOpens(path)) throw FileError("couldn't open picture " + path);
        throw py::value_error("picture " + path + ": " + readerReason(error.what(), path));
    }
    if (!converted) throw py::value_error("picture " + path + ": couldn't convert image to RGB format");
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

namespace {

py::array readImage(const py::object& path) { return arrayFromImage(readImageFile(pathArgument(path))); }

}  // namespace

void bindImageArrays(py::module_& module) {
    module.def("read_image", named("read_image", &readImage), py::arg("path"),
               R"(Reads a picture file as the detectors see it.

Parameters
    path: str or os.PathLike; JPEG, PNG, the PNM family, BMP or TGA.

Returns
    An (h, w, 3) float32 array, red first, values byte / 255 (0 to 1); gray
    pictures give three equal bands, alpha is dropped.

Raises
    OSError: the file cannot be opened.
    ValueError: it is damaged, too large or not a picture.)");
}

}  // namespace features
