// Image containers: pixel memory sharing, layout and CError formatting.
#include "imagelib/image.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace features {

// Copying a handle copies no pixels: both handles then refer to one block, so a write through one
// image shows in the other.
PixelBufferRef::PixelBufferRef(const PixelBufferRef& other) : buffer(other.buffer) {
    if (buffer) buffer->refCount++;
}

PixelBufferRef& PixelBufferRef::operator=(const PixelBufferRef& other) {
    // Take the new reference before dropping the old one, so sharing handles stay safe.
    CPixelBuffer* incoming = other.buffer;  // other may be *this
    // In a self-assignment at count 1, this raises it to 2 and Release brings it back to 1;
    // without it, Release would free the block about to be stored.
    if (incoming) incoming->refCount++;
    Release();
    buffer = incoming;
    return *this;
}

PixelBufferRef::~PixelBufferRef() { Release(); }

void PixelBufferRef::Release() {
    CPixelBuffer* old = buffer;
    buffer = nullptr;
    if (!old || --old->refCount > 0) return;
    // Caller-owned memory is left alone; only the bookkeeping block is deleted.
    if (old->ownsData && old->data) {
        if (old->releaseFunction)
            old->releaseFunction(old->data);
        else
            std::free(old->data);
    }
    delete old;
}

// The old block is released first, so data must not be memory that this handle holds the last
// owning reference to.
void PixelBufferRef::Attach(int byteCount, void* data, bool ownsData, PixelReleaseFunction releaseFunction) {
    Release();
    if (!data) return;
    CPixelBuffer* fresh = new CPixelBuffer;
    fresh->data = static_cast<unsigned char*>(data);
    fresh->refCount = 1;
    fresh->byteCount = byteCount;
    fresh->ownsData = ownsData;
    fresh->releaseFunction = releaseFunction;
    buffer = fresh;
}

CImage::CImage(ImageShape s, PixelTypeId type, int bytesPerBand) {
    Reallocate(s, type, bytesPerBand, nullptr, true, 0);
}

void CImage::Reallocate(ImageShape s, PixelTypeId type, int bytesPerBand, void* mem, bool ownsMemory, int rowPixels) {
    // Layout arithmetic in 64 bits: a count that does not fit the 32-bit fields is refused
    // instead of wrapping into a small (and wrong) allocation.
    long long newPixelBytes = (long long)bytesPerBand * s.nBands;
    // Three one-byte bands at width 5 take 15 bytes, rounded up to 16; with rowPixels 7 a row is
    // exactly 21, unrounded.
    long long newRowBytes = rowPixels != 0 ? newPixelBytes * rowPixels : ((newPixelBytes * s.width + 7) & ~7LL);
    long long byteCount = newRowBytes * s.height;
    bool fits = newPixelBytes >= INT_MIN && newPixelBytes <= INT_MAX && newRowBytes >= INT_MIN &&
                newRowBytes <= INT_MAX && byteCount >= INT_MIN && byteCount <= INT_MAX;
    if (!fits && !mem) {
        char text[128];
        std::snprintf(text, sizeof text, "CImage::Reallocate: could not allocate %lld bytes", byteCount);
        throw CError(text);
    }

    unsigned char* data = static_cast<unsigned char*>(mem);
    bool owns = ownsMemory;
    // An empty shape allocates nothing: firstPixel stays null and the handle ends up without a
    // buffer, though the shape is still recorded.
    if (!data && byteCount > 0) {
        // malloc's alignment (16 on the platforms we build for) covers the 8 bytes promised.
        std::size_t rounded = ((std::size_t)byteCount + 7) & ~(std::size_t)7;
        data = static_cast<unsigned char*>(std::malloc(rounded));
        if (!data) throw CError("CImage::Reallocate: could not allocate %d bytes", (int)byteCount);
        owns = true;
    }

    // The fields change only from here on, so a CError thrown above leaves the old layout and
    // pixels intact.
    shape = s;
    pixelType = type;
    bandBytes = bytesPerBand;
    pixelBytes = (int)newPixelBytes;
    rowBytes = (int)newRowBytes;
    firstPixel = data;
    // Other images sharing the old block keep it alive through their own handles.
    memory.Attach((int)byteCount, data, owns, nullptr);
}

void CImage::EnsureShape(ImageShape s, PixelTypeId type, int bytesPerBand, bool force) {
    // On a match the old pixel values, row length and any sharing all stay; force is how a caller
    // gets separate memory.
    if (!force && s == shape && type == pixelType && bytesPerBand == bandBytes) return;
    Reallocate(s, type, bytesPerBand, nullptr, true, 0);
}

void CImage::Clear() {
    Reallocate(ImageShape(), PixelTypeId::None, 0, nullptr, false, 0);
    // Reallocate does not touch the alpha band or the anchors, so they are reset here.
    alphaBand = 3;
    anchorX = 0;
    anchorY = 0;
    pixelBytes = 0;
    rowBytes = 0;
    firstPixel = nullptr;
}

void CImage::ZeroPixels() {
    // A negative width or pixel size would turn into a huge unsigned count below.
    if (!firstPixel || shape.width <= 0 || pixelBytes <= 0) return;
    std::size_t count = (std::size_t)pixelBytes * shape.width;
    for (int y = 0; y < shape.height; y++) std::memset(PixelPointer(0, y, 0), 0, count);
}

CError::CError(const char* format, int value) { std::snprintf(message, sizeof message, format, value); }

CError::CError(const char* format, const char* text) {
    // Passing null to %s is undefined, so it becomes an empty string.
    std::snprintf(message, sizeof message, format, text ? text : "");
}

// Going through "%s" keeps percent signs in the text, such as from a file name, from being read as
// conversions.
CError::CError(const char* text) { std::snprintf(message, sizeof message, "%s", text ? text : ""); }

CError::CError(const CError& other) : std::exception(other) { std::memcpy(message, other.message, sizeof message); }

CError& CError::operator=(const CError& other) {
    std::exception::operator=(other);
    std::memmove(message, other.message, sizeof message);
    return *this;
}

}  // namespace features
