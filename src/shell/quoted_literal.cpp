/*
 * Turns UTF-8 text into a double-quoted JavaScript literal in a single pass. Each decoded
 * character first meets the short escapes, then the Unicode property tests, and what passes both
 * is encoded back to UTF-8. The helpers append to the caller's string, so output order is input
 * order.
 */
#include "shell/quoted_literal.hpp"

#include <charconv>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kavio::shell {
namespace {

bool is_non_printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t len = 0;
  bool error = false;
  // U8_APPEND sets error instead of writing when c is no valid code point, and then nothing is
  // added.
  U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(len));
}

// \u{...} with the code point in lower-case hex, no leading zeros.
void append_code_point_escape(std::string& out, UChar32 c) {
  char hex[8];
  auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
  (void)ec;  // eight hex digits hold every 32-bit value
  out += "\\u{";
  out.append(hex, end);
  out += '}';
}

bool ascii_digit_at(std::string_view text, std::size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Moves i past the character just read, so from here on i is the index of the next one.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    switch (c) {
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case 0:
        out += ascii_digit_at(text, static_cast<std::size_t>(i)) ? "\\u{0}" : "\\0";
        continue;
      default:
        break;
    }
    if (is_non_printable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      append_code_point_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace kavio::shell
