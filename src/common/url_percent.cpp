// Percent-encoding, percent-decoding and UTF-8 repair for the URL parser.
#include "common/url_internal.hpp"

namespace kavio::url_detail {

// Copies each stretch of plain bytes in one append and hands only bytes in the set to the
// single-byte overload: "a b" is written as "a", "%20" and "b".
void append_encoded(std::string& out, std::string_view bytes, std::uint8_t set) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t plain = i;
    while (plain < bytes.size() && !in_encode_set(static_cast<unsigned char>(bytes[plain]), set))
      ++plain;
    out.append(bytes.data() + i, plain - i);
    if (plain == bytes.size()) break;
    append_encoded(out, static_cast<unsigned char>(bytes[plain]), set);
    i = plain + 1;
  }
}

namespace {
// Returns -1 for a non-digit, so callers must test the sign before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const int lower = c | 0x20;
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 when ill-formed; on
// failure `bad` is the length of the maximal ill-formed prefix to replace.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    // These bounds narrow only the first continuation byte. They shut out overlong forms after E0
    // and F0, surrogates after ED, and values above U+10FFFF after F4.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) {
      // The offending byte is not counted, so it is read again as a possible start: E2 82 41 gives
      // one replacement for two bytes, then "A".
      bad = k;
      return 0;
    }
    // Later continuation bytes have the full range again.
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}
}  // namespace

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An escape cut off by the end, such as "%4", is copied unchanged. Output is not scanned
    // again, so "%2541" decodes to "%41". The decoded bytes need not be valid UTF-8.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view input) {
  for (std::size_t i = 0; i < input.size();) {
    if (static_cast<unsigned char>(input[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(input, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size() + 8);
  for (std::size_t i = 0; i < input.size();) {
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(input, i, bad);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      // `bad` is at least 1, so the loop always advances.
      i += bad;
    } else {
      out.append(input.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace kavio::url_detail
