// Numbers read from a buffer held whole as a C++ stream's >> reads them in the C locale.
#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>

namespace features {

// Plain tokens (digits with an optional '-', a decimal point and an exponent for a double) are
// parsed here; at the first other token the rest of the buffer is handed to a string stream from
// that token's first byte on, so every unusual input ('+', "1x", a NUL, overflow) reads exactly
// as the stream reads it: its value, where it stops and whether it fails.
class ExtractedNumbers {
public:
    ExtractedNumbers(const char* data, std::size_t size) : data_(data), size_(size) {}

    bool read(long& value);
    bool read(int& value);
    bool read(double& value);

private:
    // The next token from where reading stands; false when there is none or it is too long.
    bool plainToken(const char*& first, const char*& last);
    std::istream& rest();
    template <class Integer>
    bool readInteger(Integer& value);
    template <class Number>
    bool readByStream(Number& value) {
        return static_cast<bool>(rest() >> value);
    }

    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::unique_ptr<std::istringstream> stream_;
};

}  // namespace features
