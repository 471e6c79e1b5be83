// The number scanner, parsers and writers against the C library on arbitrary bytes: every token
// must split as a byte-by-byte reading splits it and read as strtol/strtod read it, and every
// eight bytes taken as a double must be written as snprintf writes it.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/numberText.h"

using namespace features;

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next token by bytes; false at the end or for a token longer than the limit.
bool referenceToken(const char*& at, const char* end, std::string& token) {
    while (at != end && isSeparator(*at)) ++at;
    token.clear();
    while (at != end && !isSeparator(*at)) {
        if (token.size() == TokenScanner::kMaxTokenLength) return false;
        token += *at++;
    }
    return !token.empty();
}

bool referenceDouble(const std::string& token, double& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end != token.c_str() && *end == '\0' && !(errno == ERANGE && std::isinf(value));
}

bool referenceInt(const std::string& token, int& value) {
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(token.c_str(), &end, 10);
    value = static_cast<int>(parsed);
    return end != token.c_str() && *end == '\0' && errno != ERANGE && parsed >= INT_MIN && parsed <= INT_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    TokenScanner tokens(text, size), doubles(text, size), ints(text, size);
    const char* at = text;
    std::string expected;
    for (;;) {
        const char *first = nullptr, *last = nullptr;
        const TokenScanner::Result result = tokens.next(first, last);
        const bool referenceHas = referenceToken(at, text + size, expected);
        double value = 0.0, expectedValue = 0.0;
        int whole = 0, expectedWhole = 0;
        const bool doubleRead = doubles.readDouble(value), intRead = ints.readInt(whole);
        if ((result == TokenScanner::Result::token) != referenceHas) abort();
        if (!referenceHas) {
            if (doubleRead || intRead) abort();
            break;
        }
        if (std::string(first, last) != expected || tokens.offset() != static_cast<size_t>(at - text)) abort();
        const bool doubleExpected = referenceDouble(expected, expectedValue);
        if (doubleRead != doubleExpected) abort();
        if (doubleRead && std::memcmp(&value, &expectedValue, sizeof value) != 0) abort();
        const bool intExpected = referenceInt(expected, expectedWhole);
        if (intRead != intExpected || (intRead && whole != expectedWhole)) abort();
    }
    for (size_t k = 0; k + sizeof(double) <= size; k += sizeof(double)) {
        double value;
        std::memcpy(&value, data + k, sizeof value);
        char ours[kMaxFixedChars + 1], theirs[kMaxFixedChars + 1];
        *writeGeneral6(ours, value) = '\0';
        std::snprintf(theirs, sizeof theirs, "%g", value);
        if (std::strcmp(ours, theirs) != 0) abort();
        *writeFixed6(ours, value) = '\0';
        std::snprintf(theirs, sizeof theirs, "%f", value);
        if (std::strcmp(ours, theirs) != 0) abort();
    }
    return 0;
}
