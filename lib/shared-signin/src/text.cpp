/*
 * Decodes strict UTF-8 one code point at a time and builds validation and white-space trimming on
 * that one decoder. The decoder advances the caller's index only on success, and both users rely
 * on this.
 */
#include "shared-signin/text.hpp"

namespace kavio::signin::text {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - i < len) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past Unicode's end and surrogates. E0 80 AF decodes to 0x2F,
  // below the three-byte minimum 0x800, and fails.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += len;
  return c;
}

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (!decode_utf8(s, i)) return false;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view s) {
  // Leading.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    const auto c = decode_utf8(s, next);
    if (!c || !is_unicode_space(*c)) break;
    i = next;
  }
  s.remove_prefix(i);
  // Trailing: step back to the start of the last code point.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes, as a code point has four bytes at most.
    // For "a" followed by C2 A0, it stops at C2 and both bytes are removed.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t next = start;
    const auto c = decode_utf8(s, next);
    // Malformed bytes at the end stop the trimming and stay in the result.
    if (!c || next != s.size() || !is_unicode_space(*c)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace kavio::signin::text
