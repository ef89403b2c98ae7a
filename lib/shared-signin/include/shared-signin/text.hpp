// Small UTF-8 text helpers of the library, used by the programs on it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavio::signin::text {

// Unicode White_Space (tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t c);

// Strips Unicode white space at both ends; bytes that are not well-formed
// UTF-8 are not white space.
std::string_view trim_unicode_space(std::string_view s);

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_utf8(std::string_view s);

// Decodes the code point at s[i]; on success advances i.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i);

}  // namespace kavio::signin::text
