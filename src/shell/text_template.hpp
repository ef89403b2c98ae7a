// Filling the numbered placeholders {0}, {1}, ... of a built-in text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kavio::shell {

// Replaces each "{N}" (N a single digit below the number of fillers) with the
// N-th filler, in one pass: filler text is never looked at again. Any other
// brace, such as a style sheet's or a script's, is copied unchanged.
std::string fill_template(std::string_view text, std::initializer_list<std::string_view> fillers);

}  // namespace kavio::shell
