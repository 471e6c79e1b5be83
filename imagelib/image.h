// Image containers: shapes, typed images over shared reference-counted pixel memory, and CError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace features {

// The size of an image.
struct ImageShape {
    int width = 0;
    int height = 0;
    int nBands = 0;

    ImageShape() = default;
    ImageShape(int w, int h, int nb) : width(w), height(h), nBands(nb) {}

    bool operator==(const ImageShape& other) const {
        return width == other.width && height == other.height && nBands == other.nBands;
    }
    bool operator!=(const ImageShape& other) const { return !(*this == other); }
    bool SameSize(const ImageShape& other) const { return width == other.width && height == other.height; }
    bool Contains(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
};

// Which element type an image's memory holds; None for an image without one.
enum class PixelTypeId { None = 0, UInt8, Int32, Float32 };

template <class T>
struct PixelTypeOf;
template <>
struct PixelTypeOf<std::uint8_t> {
    static constexpr PixelTypeId id = PixelTypeId::UInt8;
};
template <>
struct PixelTypeOf<std::int32_t> {
    static constexpr PixelTypeId id = PixelTypeId::Int32;
};
template <>
struct PixelTypeOf<float> {
    static constexpr PixelTypeId id = PixelTypeId::Float32;
};

typedef void (*PixelReleaseFunction)(void* data);

// One block of pixel memory and its bookkeeping, shared by every image that refers to it.
struct CPixelBuffer {
    unsigned char* data = nullptr;
    int refCount = 0;
    int byteCount = 0;
    bool ownsData = false;
    PixelReleaseFunction releaseFunction = nullptr;
};

// A counted handle onto a CPixelBuffer (or onto nothing). Not thread-safe, by design.
class PixelBufferRef {
public:
    PixelBufferRef() = default;
    PixelBufferRef(const PixelBufferRef& other);
    PixelBufferRef& operator=(const PixelBufferRef& other);
    ~PixelBufferRef();

    // Drops the current buffer, then refers to a new one over data (or to nothing when data is null).
    void Attach(int byteCount, void* data, bool ownsData, PixelReleaseFunction releaseFunction);

    CPixelBuffer* buffer = nullptr;

private:
    void Release();
};

// The untyped image: a layout over interleaved pixel memory.
class CImage {
public:
    CImage() = default;
    CImage(ImageShape shape, PixelTypeId pixelType, int bandBytes);
    // Copies share the pixel memory; the implicit copy operations do exactly that through memory.

    // New layout over new memory (memory == nullptr) or over caller memory.
    // rowPixels != 0 gives the row length in pixels; otherwise rows are rounded up to 8 bytes.
    void Reallocate(ImageShape shape, PixelTypeId pixelType, int bandBytes, void* memory, bool ownsMemory,
                    int rowPixels);
    // Reallocates unless the shape and element type already match (and force is false).
    void EnsureShape(ImageShape shape, PixelTypeId pixelType, int bandBytes, bool force);

    ImageShape Shape() const { return shape; }
    PixelTypeId PixelType() const { return pixelType; }

    unsigned char* PixelPointer(int x, int y, int band) {
        return firstPixel + (std::ptrdiff_t)y * rowBytes + (std::ptrdiff_t)x * pixelBytes +
               (std::ptrdiff_t)band * bandBytes;
    }
    const unsigned char* PixelPointer(int x, int y, int band) const {
        return firstPixel + (std::ptrdiff_t)y * rowBytes + (std::ptrdiff_t)x * pixelBytes +
               (std::ptrdiff_t)band * bandBytes;
    }

    void Clear();
    // Zeroes the pixels of every row; the padding after a row's last pixel is left alone.
    void ZeroPixels();

    int alphaBand = 3;
    int anchorX = 0;
    int anchorY = 0;
    ImageShape shape;
    PixelTypeId pixelType = PixelTypeId::None;
    int bandBytes = 0;
    int pixelBytes = 0;
    int rowBytes = 0;
    unsigned char* firstPixel = nullptr;
    PixelBufferRef memory;
};

// An image whose elements are of type T; adds no fields.
template <class T>
class CTypedImage : public CImage {
public:
    constexpr CTypedImage() {
        pixelType = PixelTypeOf<T>::id;
        bandBytes = sizeof(T);
    }
    CTypedImage(int width, int height, int nBands)
        : CImage(ImageShape(width, height, nBands), PixelTypeOf<T>::id, sizeof(T)) {}
    explicit CTypedImage(ImageShape s) : CImage(s, PixelTypeOf<T>::id, sizeof(T)) {}

    using CImage::EnsureShape;
    using CImage::Reallocate;
    void EnsureShape(ImageShape s, bool force = false) { CImage::EnsureShape(s, PixelTypeOf<T>::id, sizeof(T), force); }
    void Reallocate(ImageShape s, void* mem = nullptr, bool ownsMemory = true, int rowPixels = 0) {
        CImage::Reallocate(s, PixelTypeOf<T>::id, sizeof(T), mem, ownsMemory, rowPixels);
    }
    // Empties the image but keeps it typed, so it stays a valid image of T.
    void Clear() {
        CImage::Clear();
        pixelType = PixelTypeOf<T>::id;
        bandBytes = sizeof(T);
    }

    T& Sample(int x, int y, int band) { return *reinterpret_cast<T*>(PixelPointer(x, y, band)); }
    const T& Sample(int x, int y, int band) const { return *reinterpret_cast<const T*>(PixelPointer(x, y, band)); }
    // First element of row y.
    T* Row(int y) { return reinterpret_cast<T*>(PixelPointer(0, y, 0)); }
    const T* Row(int y) const { return reinterpret_cast<const T*>(PixelPointer(0, y, 0)); }
};

typedef CTypedImage<std::uint8_t> CUint8Image;
typedef CTypedImage<std::int32_t> CInt32Image;
typedef CTypedImage<float> CFloat32Image;

// The image library's exception; message holds the formatted text, at most 1023 characters.
class CError : public std::exception {
public:
    CError(const char* format, int value);
    CError(const char* format, const char* text);
    explicit CError(const char* text);
    CError(const CError& other);
    CError& operator=(const CError& other);
    ~CError() override = default;
    const char* what() const noexcept override { return message; }

    char message[1024];
};

}  // namespace features
