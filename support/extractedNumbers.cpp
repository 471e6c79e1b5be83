// ExtractedNumbers: the common tokens parsed directly, the rest handed to a string stream.
#include "support/extractedNumbers.h"

#include <charconv>
#include <cmath>
#include <fast_float/fast_float.h>

#include "support/numberText.h"

namespace features {

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Longer integers may overflow; they go to the stream, which decides.
constexpr std::ptrdiff_t kPlainIntegerDigits = 9;
// Longer decimals are rare enough to leave to the stream.
constexpr std::ptrdiff_t kPlainDecimalChars = 64;

const char* digitsFrom(const char* at, const char* last) {
    while (at != last && isDigit(*at)) ++at;
    return at;
}

// '-'? digits
bool plainInteger(const char* first, const char* last) {
    const char* digits = first != last && *first == '-' ? first + 1 : first;
    return last - digits >= 1 && last - digits <= kPlainIntegerDigits && digitsFrom(digits, last) == last;
}

// '-'? digits ('.' digits)? ([eE] [+-]? digits)?
bool plainDecimal(const char* first, const char* last) {
    if (last - first > kPlainDecimalChars) return false;
    const char* at = first != last && *first == '-' ? first + 1 : first;
    const char* afterDigits = digitsFrom(at, last);
    if (afterDigits == at) return false;
    at = afterDigits;
    if (at != last && *at == '.') {
        afterDigits = digitsFrom(at + 1, last);
        if (afterDigits == at + 1) return false;
        at = afterDigits;
    }
    if (at != last && (*at == 'e' || *at == 'E')) {
        ++at;
        if (at != last && (*at == '+' || *at == '-')) ++at;
        afterDigits = digitsFrom(at, last);
        if (afterDigits == at) return false;
        at = afterDigits;
    }
    return at == last;
}

}  // namespace

bool ExtractedNumbers::plainToken(const char*& first, const char*& last) {
    TokenScanner scanner(data_ + at_, size_ - at_);
    if (scanner.next(first, last) != TokenScanner::Result::token) return false;
    return true;
}

std::istream& ExtractedNumbers::rest() {
    if (!stream_) stream_ = std::make_unique<std::istringstream>(std::string(data_ + at_, size_ - at_));
    return *stream_;
}

template <class Integer>
bool ExtractedNumbers::readInteger(Integer& value) {
    const char *first, *last;
    // Plain integers have too few digits to overflow either type.
    if (!stream_ && plainToken(first, last) && plainInteger(first, last)) {
        std::from_chars(first, last, value);
        at_ = static_cast<std::size_t>(last - data_);
        return true;
    }
    return readByStream(value);
}

bool ExtractedNumbers::read(long& value) { return readInteger(value); }
bool ExtractedNumbers::read(int& value) { return readInteger(value); }

bool ExtractedNumbers::read(double& value) {
    const char *first, *last;
    if (!stream_ && plainToken(first, last) && plainDecimal(first, last)) {
        // Both round correctly to nearest, so a finite result has the stream's bits; an overflow
        // is left to the stream, which refuses it.
        double parsed = 0.0;
        const fast_float::from_chars_result fast = fast_float::from_chars(first, last, parsed);
        if (fast.ec == std::errc() && fast.ptr == last && std::isfinite(parsed)) {
            value = parsed;
            at_ = static_cast<std::size_t>(last - data_);
            return true;
        }
    }
    return readByStream(value);
}

}  // namespace features
