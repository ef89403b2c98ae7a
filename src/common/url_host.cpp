// Host parsing for the URL parser: IPv6, IPv4, opaque hosts and domains.
#include <array>
#include <cstdio>

#include "common/url_internal.hpp"

namespace kavio::url_detail {
namespace {

std::unexpected<UrlError> fail() {
  return std::unexpected(UrlError::kInvalid);
}

// Byte classes of hosts: forbidden in every host, or only in domains.
enum HostByte : std::uint8_t { kForbiddenHost = 1, kForbiddenDomain = 2 };

constexpr std::array<std::uint8_t, 256> make_host_bytes() {
  std::array<std::uint8_t, 256> t{};
  for (char ch : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    t[static_cast<unsigned char>(ch)] = kForbiddenHost | kForbiddenDomain;
  }
  for (int c = 0; c <= 0x1F; ++c) t[c] |= kForbiddenDomain;
  t['%'] |= kForbiddenDomain;
  t[0x7F] |= kForbiddenDomain;
  return t;
}

constexpr std::array<std::uint8_t, 256> kHostBytes = make_host_bytes();

bool is_forbidden_host_byte(unsigned char c) {
  return (kHostBytes[c] & kForbiddenHost) != 0;
}
bool is_forbidden_domain_byte(unsigned char c) {
  return (kHostBytes[c] & kForbiddenDomain) != 0;
}

// --- IPv6 ---

std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      const int c = at(p);
      value =
          value * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_ascii_digit(at(p))) return fail();
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    const int len = std::snprintf(buf, sizeof buf, "%x", address[i]);
    out.append(buf, static_cast<std::size_t>(len));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- IPv4 ---

// The IPv4 number parser; values are capped so that huge ones stay huge.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  if (in.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char ch : in) {
    unsigned digit = 0;
    if (is_ascii_digit(ch)) {
      digit = static_cast<unsigned>(ch - '0');
    } else if (radix == 16 && is_ascii_hex(ch)) {
      digit = static_cast<unsigned>((ch | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

bool ends_in_a_number(std::string_view domain) {
  std::string_view last = domain;
  if (last.empty()) return false;
  if (last.back() == '.') last.remove_suffix(1);
  if (const auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char ch : last) digits = digits && is_ascii_digit(ch);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view in) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!in.empty() && in.back() == '.' && in.size() > 1) in.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = in.find('.', start);
    const std::string_view part =
        in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return fail();
    const auto number = parse_ipv4_number(part);
    if (!number) return fail();
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail();
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return fail();
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  char buf[16];
  const int len =
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", static_cast<unsigned>(ipv4 >> 24),
                    static_cast<unsigned>((ipv4 >> 16) & 0xFF),
                    static_cast<unsigned>((ipv4 >> 8) & 0xFF), static_cast<unsigned>(ipv4 & 0xFF));
  return std::string(buf, static_cast<std::size_t>(len));
}

std::expected<std::string, UrlError> parse_opaque_host(std::string_view in) {
  for (char ch : in) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(ch))) return fail();
  }
  std::string out;
  out.reserve(in.size());
  append_encoded(out, in, kC0ControlSet);
  return out;
}

}  // namespace

std::expected<std::string, UrlError> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail();
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail();
    return serialize_ipv6(*address);
  }
  if (opaque) return parse_opaque_host(input);
  if (input.empty()) return fail();

  std::string decoded =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  // Every forbidden domain code point is ASCII and survives the mapping to
  // ASCII unchanged, so checking the input first gives the same answer.
  // ASCII letters are lower-cased on the way, as the mapping would.
  bool ascii = true;
  for (char& ch : decoded) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      ascii = false;
    } else if (is_forbidden_domain_byte(c)) {
      return fail();
    } else {
      ch = ascii_lower(ch);
    }
  }
  if (!ascii && !is_valid_utf8(decoded)) return fail();  // U+FFFD is disallowed in domains
  auto domain = domain_to_ascii(std::move(decoded), ascii);
  if (!domain) return fail();
  if (!ascii) {
    for (char ch : *domain) {
      if (is_forbidden_domain_byte(static_cast<unsigned char>(ch))) return fail();
    }
  }
  if (ends_in_a_number(*domain)) return parse_ipv4(*domain);
  return domain;
}

}  // namespace kavio::url_detail
