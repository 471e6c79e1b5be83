// Number parsing with fast_float and std::from_chars, strtol/strtod deciding every unusual token;
// number writing with std::to_chars, and exact integer arithmetic for the common "%g" range.
#include "support/numberText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fast_float/fast_float.h>

namespace features {

namespace {

// The token as a C string, for the C library.
struct CString {
    char text[TokenScanner::kMaxTokenLength + 1];
    CString(const char* first, const char* last) {
        const std::size_t length = static_cast<std::size_t>(last - first);
        std::memcpy(text, first, length);
        text[length] = '\0';
    }
};

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030;

// Integers of up to this many digits are below 2^53.
constexpr std::ptrdiff_t kExactIntegerDigits = 15;

bool tooLong(const char* first, const char* last) {
    return static_cast<std::size_t>(last - first) > TokenScanner::kMaxTokenLength;
}

// Where the C library would stop: at the end of the token or at a NUL inside it.
bool takesWhole(const char* stop, const char* last) { return stop == last || *stop == '\0'; }

}  // namespace

bool parseInt(const char* first, const char* last, int& value) {
    if (tooLong(first, last)) return false;
    int parsed = 0;
    const std::from_chars_result fast = std::from_chars(first, last, parsed);
    if (fast.ec == std::errc() && takesWhole(fast.ptr, last)) {
        value = parsed;
        return true;
    }
    // A sign '+', or something strtol refuses too.
    CString token(first, last);
    errno = 0;
    char* end = nullptr;
    const long slow = std::strtol(token.text, &end, 10);
    if (end == token.text || *end != '\0' || errno == ERANGE || slow < INT_MIN || slow > INT_MAX) return false;
    value = static_cast<int>(slow);
    return true;
}

bool parseDouble(const char* first, const char* last, double& value) {
    if (tooLong(first, last)) return false;
    // Short integers, most of a key file, are exact in a double.
    const bool negative = first != last && *first == '-';
    const char* digits = first + negative;
    if (last - digits > 0 && last - digits <= kExactIntegerDigits) {
        std::uint64_t whole = 0;
        const char* at = digits;
        for (; at != last && static_cast<unsigned char>(*at - '0') < 10; ++at) whole = whole * 10 + (*at - '0');
        if (at == last) {
            value = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
            return true;
        }
    }
    // Both round correctly to nearest, so a decimal number that fast_float takes whole and finds
    // finite has strtod's bits; its grammar is a part of strtod's.
    double parsed = 0.0;
    const fast_float::from_chars_result fast = fast_float::from_chars(first, last, parsed);
    if (fast.ec == std::errc() && takesWhole(fast.ptr, last) && std::isfinite(parsed)) {
        value = parsed;
        return true;
    }
    // Infinities, NaN (with their payloads), hexadecimal, a sign '+', overflow, or a refusal.
    CString token(first, last);
    errno = 0;
    char* end = nullptr;
    const double slow = std::strtod(token.text, &end);
    if (end == token.text || *end != '\0' || (errno == ERANGE && std::isinf(slow))) return false;
    value = slow;
    return true;
}

namespace {

// Six significant digits of 1e-4 <= |value| < 1e6, where "%g" writes no exponent, computed exactly
// from the double's bits: N = value * 10^(5 - X) rounded half to even as printf rounds, X the
// decimal exponent of the rounded value. Returns nullptr for a value that turns out to need an
// exponent.
char* writeGeneral6WithoutExponent(char* at, double value) {
    static constexpr std::uint64_t kTens[] = {1,      10,      100,      1000,      10000,
                                              100000, 1000000, 10000000, 100000000, 1000000000};
    static constexpr double kPowers[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // value = mantissa * 2^-shift; the range keeps shift within [33, 66] and mantissa * 10^9 below 2^83.
    const unsigned __int128 mantissa = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 1075 - static_cast<int>((bits >> 52) & 0x7ff);
    const double magnitude = std::fabs(value);
    int exponent = -4;
    while (exponent < 5 && magnitude >= kPowers[exponent + 5]) ++exponent;
    std::uint64_t rounded = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const unsigned __int128 scaled = mantissa * kTens[5 - exponent];
        rounded = static_cast<std::uint64_t>(scaled >> shift);
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
        if (rounded >= 1000000) {
            if (++exponent > 5) return nullptr;
        } else if (rounded < 100000) {
            if (--exponent < -4) return nullptr;
        } else {
            break;
        }
    }
    if (rounded < 100000 || rounded >= 1000000) return nullptr;
    char digits[6];
    for (int k = 5; k >= 0; --k, rounded /= 10) digits[k] = static_cast<char>('0' + rounded % 10);
    int used = 6;
    while (used > 1 && digits[used - 1] == '0') --used;
    if (std::signbit(value)) *at++ = '-';
    if (exponent >= 0) {
        for (int k = 0; k <= exponent; ++k) *at++ = digits[k];
        if (used > exponent + 1) {
            *at++ = '.';
            for (int k = exponent + 1; k < used; ++k) *at++ = digits[k];
        }
    } else {
        *at++ = '0';
        *at++ = '.';
        for (int k = -1; k > exponent; --k) *at++ = '0';
        for (int k = 0; k < used; ++k) *at++ = digits[k];
    }
    return at;
}

}  // namespace

char* writeGeneral6(char* at, double value) {
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        if (std::signbit(value)) *at++ = '-';
        *at++ = '0';
        return at;
    }
    if (magnitude < 1e6 && magnitude == std::trunc(magnitude)) {
        // Whole numbers below a million, as key descriptors are: their digits, nothing else.
        if (std::signbit(value)) *at++ = '-';
        return std::to_chars(at, at + kMaxGeneralChars, static_cast<std::uint32_t>(magnitude)).ptr;
    }
    if (magnitude >= 1e-4 && magnitude < 1e6) {
        if (char* end = writeGeneral6WithoutExponent(at, value)) return end;
    }
    return std::to_chars(at, at + kMaxGeneralChars, value, std::chars_format::general, 6).ptr;
}

namespace {

// A token of at most eight bytes, digits with an optional '-', when eight bytes can be read from
// its start (before `end`); false leaves `value` alone and the token to the general parsers.
inline bool shortInteger(const char* first, const char* last, const char* end, std::int64_t& value) {
    const bool negative = *first == '-';
    const char* digits = first + negative;
    const std::ptrdiff_t length = last - digits;
    if (length < 1 || length > 8 || end - digits < 8) return false;
    // The digits at the high end of the word, '0' before them: eight digits either way.
    const unsigned shift = static_cast<unsigned>(8 * (8 - length));
    const std::uint64_t word = fast_float::read_u64(digits) << shift | (kAsciiZeros >> (63 - shift) >> 1);
    if (!fast_float::is_made_of_eight_digits_fast(word)) return false;
    const std::int64_t whole = fast_float::parse_eight_digits_unrolled(word);
    value = negative ? -whole : whole;
    return true;
}

// The token as TokenScanner::readDouble reads it.
inline bool parseDoubleToken(const char* first, const char* last, const char* end, double& value) {
    std::int64_t whole;
    if (shortInteger(first, last, end, whole)) {
        // "-0" is the double -0.
        value = *first == '-' ? -static_cast<double>(-whole) : static_cast<double>(whole);
        return true;
    }
    return parseDouble(first, last, value);
}

}  // namespace

bool TokenScanner::readInt(int& value) {
    const char *first, *last;
    if (next(first, last) != Result::token) return false;
    std::int64_t whole;
    if (shortInteger(first, last, end_, whole)) {
        value = static_cast<int>(whole);
        return true;
    }
    return parseInt(first, last, value);
}

bool TokenScanner::readDouble(double& value) {
    const char *first, *last;
    if (next(first, last) != Result::token) return false;
    return parseDoubleToken(first, last, end_, value);
}

bool TokenScanner::readDoubles(double* values, std::size_t count) {
    std::size_t k = 0;
#if FEATURES_X86_SIMD
    // Every token that starts and ends within the next 64 bytes, the separators found once for
    // all of them. The scanner never stands inside a token, so a token byte at the window's start
    // begins one. A token that runs past the window is left for the next window; one longer than
    // the window is read alone, and the windows go on after it.
    while (k < count && end_ - at_ >= 64) {
        const std::uint64_t spaces = spaceMask64(at_);
        std::uint64_t tokenBytes = ~spaces;
        unsigned taken = 0;
        while (k < count && tokenBytes != 0) {
            const unsigned start = static_cast<unsigned>(__builtin_ctzll(tokenBytes));
            const std::uint64_t after = spaces & (~std::uint64_t(0) << start);
            if (after == 0) break;
            const unsigned stop = static_cast<unsigned>(__builtin_ctzll(after));
            if (!parseDoubleToken(at_ + start, at_ + stop, end_, values[k])) return false;
            ++k;
            taken = stop;
            tokenBytes &= ~std::uint64_t(0) << stop;
        }
        if (taken != 0) {
            at_ += taken;
        } else if (tokenBytes == 0) {
            at_ += 64;  // only separators
        } else if (!readDouble(values[k++])) {
            return false;
        }
    }
#endif
    for (; k < count; ++k) {
        if (!readDouble(values[k])) return false;
    }
    return true;
}

char* writeFixed6(char* at, double value) {
    return std::to_chars(at, at + kMaxFixedChars, value, std::chars_format::fixed, 6).ptr;
}

}  // namespace features
