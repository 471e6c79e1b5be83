// Number parsing with fast_float and std::from_chars, strtol/strtod deciding every unusual token;
// number writing with std::to_chars.
#include "support/numberText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fast_float/fast_float.h>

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

char* writeGeneral6(char* at, double value) {
    return std::to_chars(at, at + kMaxGeneralChars, value, std::chars_format::general, 6).ptr;
}

char* writeFixed6(char* at, double value) {
    return std::to_chars(at, at + kMaxFixedChars, value, std::chars_format::fixed, 6).ptr;
}
