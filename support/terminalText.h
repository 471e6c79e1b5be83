// Text from outside (file and folder names) shown on a terminal: control bytes could move the
// cursor, recolour or retitle the user's terminal, or break a table's lines.
#pragma once

#include <string>

namespace features {

// The text with every control byte (below 0x20, and 0x7f) written as \xHH; other bytes as they are.
std::string printableText(const std::string& text);

}  // namespace features
