// Building blocks of the URL parser shared between its source files.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace kavio::url_detail {

// Percent-encode sets, as bits so one table serves them all.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kComponentSet = 1 << 6,
};

struct EncodeTable {
  std::array<std::uint8_t, 256> bits{};
};

constexpr EncodeTable make_encode_table() {
  EncodeTable t;
  auto add = [&t](std::uint8_t set, std::string_view chars) {
    for (char ch : chars) t.bits[static_cast<unsigned char>(ch)] |= set;
  };
  const std::uint8_t all = kC0ControlSet | kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet |
                           kUserinfoSet | kComponentSet;
  for (int b = 0; b < 0x20; ++b) t.bits[b] = all;
  for (int b = 0x7F; b < 0x100; ++b) t.bits[b] = all;
  const std::uint8_t from_query =
      kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet | kComponentSet;
  add(kFragmentSet | from_query, " \"<>");
  add(kFragmentSet | kPathSet | kUserinfoSet | kComponentSet, "`");
  add(from_query, "#");
  add(kSpecialQuerySet, "'");
  add(kPathSet | kUserinfoSet | kComponentSet, "?{}");
  add(kUserinfoSet | kComponentSet, "/:;=@[\\]^|");
  add(kComponentSet, "$%&+,");
  return t;
}

inline constexpr EncodeTable kEncodeTable = make_encode_table();

inline bool in_encode_set(unsigned char c, std::uint8_t set) {
  return (kEncodeTable.bits[c] & set) != 0;
}

// Appends one byte of UTF-8, percent-encoded when it is in the set.
inline void append_encoded(std::string& out, unsigned char c, std::uint8_t set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
  out.append(encoded, 3);
}

void append_encoded(std::string& out, std::string_view bytes, std::uint8_t set);

// Decodes "%XX" escapes; any other "%" stays as it is.
std::string percent_decode(std::string_view input);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view input);

// Copies the bytes, replacing each ill-formed UTF-8 sequence with U+FFFD.
std::string replace_invalid_utf8(std::string_view input);

inline bool is_ascii_alpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// The host parser: returns the serialised host.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool opaque);

// UTS #46 to ASCII as URLs configure it, without the ASCII fast path.
std::expected<std::string, UrlError> uts46_to_ascii(std::string_view domain);

// Domain to ASCII (not strict), on well-formed UTF-8. `lower_ascii` says the
// domain is already known to be lower-case ASCII.
std::expected<std::string, UrlError> domain_to_ascii(std::string domain, bool lower_ascii = false);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kavio::url_detail
