// Small Unicode character tests shared by the shell's text rules.
#pragma once

namespace kavio {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace kavio
