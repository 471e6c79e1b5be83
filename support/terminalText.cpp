// Control bytes escaped for the terminal.
#include "support/terminalText.h"

#include <cstdio>

namespace features {

// Copies the text byte by byte; a tab, for example, becomes the four characters \x09.
std::string printableText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // As signed char, UTF-8 bytes from 0x80 up would be negative and escaped.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    }
    return shown;
}

}  // namespace features
