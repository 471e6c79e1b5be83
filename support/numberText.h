// Numbers in text files, read and written fast and exactly as the C library does.
//
// Reading gives, for every token, the result and the acceptance of strtol (ints) and strtod
// (doubles) on the token as a C string in the C locale; writing gives the bytes of snprintf with
// "%g", "%f" (6 digits) and "%d".
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/simdTargets.h"

// SSE2 is part of every x86-64 processor: no run-time choice is needed, only the build's.
#if FEATURES_X86_SIMD
#include <emmintrin.h>
#endif

namespace features {

// Splits a buffer held whole in memory into whitespace-separated tokens, as the feature files are
// read: the separators are space, '\t', '\n', '\v', '\f' and '\r'; any other byte, NUL included,
// belongs to a token; a token longer than kMaxTokenLength is refused, not truncated.
class TokenScanner {
public:
    static constexpr std::size_t kMaxTokenLength = 400;
    enum class Result { token, end, tooLong };

    TokenScanner(const char* data, std::size_t size) : at_(data), end_(data + size), start_(data) {}

    // On Result::token, [first, last) is the token and the scanner stands just after it.
    Result next(const char*& first, const char*& last) {
#if FEATURES_X86_SIMD
        // A token that starts and ends within the next 16 bytes, found without a branch per byte.
        if (end_ - at_ >= 16) {
            const unsigned spaces = spaceMask(at_);
            if (spaces != 0xFFFF) {
                const unsigned skip = static_cast<unsigned>(__builtin_ctz(~spaces));
                const unsigned after = spaces >> skip;
                if (after != 0) {
                    first = at_ + skip;
                    at_ = first + __builtin_ctz(after);
                    last = at_;
                    return Result::token;
                }
            }
        }
#endif
        return nextByBytes(first, last);
    }

    // The next token read as parseInt / parseDouble below read it; false when there is no token,
    // it is too long, or it is refused.
    bool readInt(int& value);
    bool readDouble(double& value);
    // `count` tokens read as readDouble reads them, into values[0, count); false at the first that
    // fails. Long runs of short numbers, as descriptors are, go by 64 bytes at a time.
    bool readDoubles(double* values, std::size_t count);

    // Bytes taken so far: after a token, the offset just past it.
    std::size_t offset() const { return static_cast<std::size_t>(at_ - start_); }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

    static bool isSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

private:
    Result nextByBytes(const char*& first, const char*& last) {
        while (at_ != end_ && isSpace(*at_)) ++at_;
        if (at_ == end_) return Result::end;
        first = at_;
        const char* limit = end_ - at_ > static_cast<std::ptrdiff_t>(kMaxTokenLength) ? at_ + kMaxTokenLength : end_;
        while (at_ != limit && !isSpace(*at_)) ++at_;
        if (at_ == limit && at_ != end_ && !isSpace(*at_)) return Result::tooLong;
        last = at_;
        return Result::token;
    }

#if FEATURES_X86_SIMD
    // Bit k set when byte k of the 16 at `at` is a separator.
    static unsigned spaceMask(const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
        const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));  // '\t' .. '\r' become 0 .. 4
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, control)));
    }

    // Bit k set when byte k of the 64 at `at` is a separator.
    static std::uint64_t spaceMask64(const char* at) {
        return static_cast<std::uint64_t>(spaceMask(at)) | static_cast<std::uint64_t>(spaceMask(at + 16)) << 16 |
               static_cast<std::uint64_t>(spaceMask(at + 32)) << 32 |
               static_cast<std::uint64_t>(spaceMask(at + 48)) << 48;
    }
#endif

    const char* at_;
    const char* end_;
    const char* start_;
};

// The token [first, last) read as strtol(token, &end, 10) reads it as a C string (so up to a NUL,
// if it holds one), accepted when the whole string is taken and the value fits an int. Like the
// scanner, both parsers refuse a token longer than TokenScanner::kMaxTokenLength.
bool parseInt(const char* first, const char* last, int& value);

// The token read as strtod reads it as a C string, accepted when the whole string is taken and it
// is not a finite number too large for a double (strtod's ERANGE with an infinite result).
// Accepted therefore: decimal and hexadecimal numbers with an optional sign, "inf", "infinity",
// "nan", "nan(...)" in any case, and numbers too small for a double, which read as strtod rounds
// them (a subnormal or zero).
bool parseDouble(const char* first, const char* last, double& value);

// Room that the writers below need at most, terminating NUL not included.
constexpr std::size_t kMaxGeneralChars = 24;  // "-1.23457e-308"
constexpr std::size_t kMaxFixedChars = 330;   // "-" and 309 digits, ".000000"
constexpr std::size_t kMaxIntegerChars = 24;

// The bytes of snprintf("%g", value): 6 significant digits, as a default-configured C++ stream
// writes a double. Returns the end of what was written.
char* writeGeneral6(char* at, double value);
// The bytes of snprintf("%f", value) (6 decimals; "%lf" is the same).
char* writeFixed6(char* at, double value);
// The bytes of snprintf "%d" (or "%zu", "%lld"...) and of a stream's <<, for any integer type.
template <class Integer>
char* writeInteger(char* at, Integer value) {
    return std::to_chars(at, at + kMaxIntegerChars, value).ptr;
}

inline void appendGeneral6(std::string& out, double value) {
    char buffer[kMaxGeneralChars];
    out.append(buffer, writeGeneral6(buffer, value));
}
inline void appendFixed6(std::string& out, double value) {
    char buffer[kMaxFixedChars];
    out.append(buffer, writeFixed6(buffer, value));
}
template <class Integer>
void appendInteger(std::string& out, Integer value) {
    char buffer[kMaxIntegerChars];
    out.append(buffer, writeInteger(buffer, value));
}

}  // namespace features
