// Per-pixel operations on typed images: value ranges, gray and RGBA conversion, band copies,
// and element-type conversion with optional scale, offset and clamping.
#pragma once

#include <cstring>
#include <limits>
#include <type_traits>

#include "imagelib/image.h"

namespace features {

// Value range of each element type: 0..255, the signed 32-bit range, the finite floats.
// Call as PixelTypeMin<float>() or PixelTypeMin(someValue).
template <class T>
constexpr T PixelTypeMin(T = T()) {
    return std::numeric_limits<T>::lowest();
}
template <class T>
constexpr T PixelTypeMax(T = T()) {
    return std::numeric_limits<T>::max();
}

namespace imagelib_detail {

// Stores a value into type D: floats are rounded to the nearest float; integers are truncated
// toward zero and saturated at the type's range (NaN becomes 0), so no conversion is undefined.
template <class D>
inline D StoreAs(double v) {
    if constexpr (std::is_floating_point<D>::value) {
        return static_cast<D>(v);
    } else {
        if (v != v) return 0;
        if (v >= static_cast<double>(PixelTypeMax<D>())) return PixelTypeMax<D>();
        if (v <= static_cast<double>(PixelTypeMin<D>())) return PixelTypeMin<D>();
        return static_cast<D>(v);
    }
}

}  // namespace imagelib_detail

// Converts the n elements of one row. Clamping is on only when lowest < highest.
template <class S, class D>
void ConvertRow(const S* s, D* d, int n, float scale, float offset, D lowest, D highest) {
    using imagelib_detail::StoreAs;
    bool transform = !(scale == 1.0f) || !(offset == 0.0f);
    bool clamp = lowest < highest;
    if (transform) {
        float lo = static_cast<float>(lowest), hi = static_cast<float>(highest);
        for (int i = 0; i < n; i++) {
            float v = static_cast<float>(s[i]) * scale + offset;
            if (clamp) {
                if (v > hi) v = hi;
                if (v < lo) v = lo;
            }
            d[i] = StoreAs<D>(v);
        }
    } else if (clamp) {
        // double holds every value of all three types exactly, so this compares numerically.
        double lo = static_cast<double>(lowest), hi = static_cast<double>(highest);
        for (int i = 0; i < n; i++) {
            double v = static_cast<double>(s[i]);
            if (v > hi) v = hi;
            if (v < lo) v = lo;
            d[i] = StoreAs<D>(v);
        }
    } else if (std::is_same<S, D>::value) {
        if (n > 0 && static_cast<const void*>(s) != static_cast<const void*>(d))
            std::memmove(d, s, sizeof(S) * static_cast<size_t>(n));
    } else {
        for (int i = 0; i < n; i++) d[i] = StoreAs<D>(static_cast<double>(s[i]));
    }
}

// Copies source into destination (reshaped to the source's shape when it differs), each
// element as value × scale + offset, clamped to the destination's range unless that range
// holds the whole source range.
template <class S, class D>
void ScalePixels(const CTypedImage<S>& source, CTypedImage<D>& destination, float scale, float offset) {
    ImageShape shape = source.Shape();
    if (destination.Shape() != shape) destination.EnsureShape(shape, false);
    D lowest = PixelTypeMin<D>(), highest = PixelTypeMax<D>();
    if (static_cast<double>(PixelTypeMin<S>()) >= static_cast<double>(lowest) &&
        static_cast<double>(highest) >= static_cast<double>(PixelTypeMax<S>())) {
        lowest = highest = 0;
    }
    if (shape.width <= 0 || shape.nBands <= 0 || !source.firstPixel || !destination.firstPixel) return;
    int n = shape.width * shape.nBands;
    for (int y = 0; y < shape.height; y++)
        ConvertRow(source.Row(y), destination.Row(y), n, scale, offset, lowest, highest);
}

template <class S, class D>
void ConvertPixelType(const CTypedImage<S>& source, CTypedImage<D>& destination) {
    ScalePixels(source, destination, 1.0f, 0.0f);
}

// The gray weights of bands 0, 1 and 2, and their single-precision sum in its fixed order.
constexpr float kGrayWeightBand0 = 0.072169f;
constexpr float kGrayWeightBand1 = 0.71516f;
constexpr float kGrayWeightBand2 = 0.212671f;
inline float GraySum(float band0, float band1, float band2) {
    return (kGrayWeightBand2 * band2 + kGrayWeightBand1 * band1) + kGrayWeightBand0 * band0;
}

// A 3-band image (bands blue, green, red) to 1-band gray; a 1-band image is returned as is.
template <class T>
CTypedImage<T> ConvertToGray(CTypedImage<T> source) {
    ImageShape shape = source.Shape();
    if (shape.nBands == 1) return source;
    if (shape.nBands != 3) throw CError("ConvertToGray: can only convert from 3-band (RGB) image");
    CTypedImage<T> gray(shape.width, shape.height, 1);
    const float lo = static_cast<float>(PixelTypeMin<T>());
    const float hi = static_cast<float>(PixelTypeMax<T>());
    for (int y = 0; y < shape.height; y++) {
        const T* s = source.Row(y);
        T* d = gray.Row(y);
        for (int x = 0; x < shape.width; x++, s += 3) {
            float v = GraySum(static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]));
            if (v > hi) v = hi;
            if (v < lo) v = lo;
            d[x] = imagelib_detail::StoreAs<T>(v);
        }
    }
    return gray;
}

// A 1-band gray image to 4 bands (gray, gray, gray, full alpha); a 4-band image whose
// alpha band is 3 is returned as is.
template <class T>
CTypedImage<T> ConvertToRGBA(CTypedImage<T> source) {
    ImageShape shape = source.Shape();
    if (shape.nBands == 4 && source.alphaBand == 3) return source;
    if (shape.nBands != 1) throw CError("ConvertToRGBA: can only convert from 1-band (gray) image");
    CTypedImage<T> rgba(shape.width, shape.height, 4);
    const T opaque = static_cast<T>(255);
    for (int y = 0; y < shape.height; y++) {
        const T* s = source.Row(y);
        T* d = rgba.Row(y);
        for (int x = 0; x < shape.width; x++, d += 4)
            for (int k = 0; k < 4; k++) d[k] = (k == rgba.alphaBand) ? opaque : s[x];
    }
    return rgba;
}

// Copies one band of the source into one band of the destination, which is given the
// source's width and height first if it differs (keeping its band count, at least 1).
template <class T>
void BandSelect(const CTypedImage<T>& source, CTypedImage<T>& destination, int sourceBand, int destinationBand) {
    ImageShape s = source.Shape(), d = destination.Shape();
    if (!d.SameSize(s) || d.nBands == 0)
        destination.EnsureShape(ImageShape(s.width, s.height, d.nBands ? d.nBands : 1), false);
    if (sourceBand < 0 || sourceBand >= s.nBands) throw CError("BandSelect: source band %d is invalid", sourceBand);
    int nd = destination.Shape().nBands;
    if (destinationBand < 0 || destinationBand >= nd)
        throw CError("BandSelect: destination band %d is invalid", destinationBand);
    if (s.width <= 0) return;
    for (int y = 0; y < s.height; y++) {
        const T* sp = source.Row(y) + sourceBand;
        T* dp = destination.Row(y) + destinationBand;
        for (int x = 0; x < s.width; x++) dp[x * nd] = sp[x * s.nBands];
    }
}

}  // namespace features
