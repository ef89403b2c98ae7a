#include "update/base64.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kavio::update {

namespace {

// Values 0..63 for the alphabet; the others are flags with the high bit set.
constexpr std::uint8_t kSkip = 0x80;
constexpr std::uint8_t kEnd = 0x81;
constexpr std::uint8_t kBad = 0x82;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
  t['='] = kEnd;
  return t;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

inline std::uint8_t lookup(const unsigned char* p) {
  return kTable[*p];
}

// Decodes into `out` (room for (n / 4) * 3 + 3 bytes); returns the bytes
// written, or -1 on a byte outside the alphabet.
std::ptrdiff_t decode_into(const unsigned char* in, std::size_t n, char* out, std::size_t room) {
  std::size_t i = 0;
  std::size_t o = 0;
  // A 16-bit accumulator and the count of pending bits. Whenever the count is
  // 0, the accumulator's bits play no part in any later output, which lets the
  // fast paths below take whole groups without touching it.
  std::uint32_t acc = 0;
  unsigned count = 0;
  while (i < n) {
    if (count == 0) {
      // Eight characters give six bytes; written as eight, hence the room check.
      while (i + 8 <= n && o + 8 <= room) {
        const unsigned char* p = in + i;
        const std::uint64_t v0 = lookup(p), v1 = lookup(p + 1), v2 = lookup(p + 2),
                            v3 = lookup(p + 3), v4 = lookup(p + 4), v5 = lookup(p + 5),
                            v6 = lookup(p + 6), v7 = lookup(p + 7);
        if ((v0 | v1 | v2 | v3 | v4 | v5 | v6 | v7) & 0x80) break;
        const std::uint64_t bits = (v0 << 58) | (v1 << 52) | (v2 << 46) | (v3 << 40) | (v4 << 34) |
                                   (v5 << 28) | (v6 << 22) | (v7 << 16);
        const std::uint64_t be =
            std::endian::native == std::endian::little ? __builtin_bswap64(bits) : bits;
        std::memcpy(out + o, &be, 8);
        o += 6;
        i += 8;
      }
      while (i + 4 <= n) {
        const unsigned char* p = in + i;
        const std::uint32_t v0 = lookup(p), v1 = lookup(p + 1), v2 = lookup(p + 2),
                            v3 = lookup(p + 3);
        if ((v0 | v1 | v2 | v3) & 0x80) break;
        const std::uint32_t bits = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
        out[o] = static_cast<char>(bits >> 16);
        out[o + 1] = static_cast<char>(bits >> 8);
        out[o + 2] = static_cast<char>(bits);
        o += 3;
        i += 4;
      }
      if (i >= n) break;
    }
    // One character at a time, exactly by the accumulator rule.
    const std::uint8_t v = lookup(in + i);
    ++i;
    if (v < 64) {
      acc = ((acc << 6) | v) & 0xFFFF;
      if (count < 2) {
        count += 6;
      } else {
        count -= 2;
        out[o++] = static_cast<char>((acc >> count) & 0xFF);
      }
    } else if (v == kSkip) {
      continue;
    } else if (v == kEnd) {
      break;
    } else {
      return -1;
    }
  }
  return static_cast<std::ptrdiff_t>(o);
}

}  // namespace

std::expected<std::string, std::string> decode_base64_chunk(std::string_view text) {
  const std::size_t room = (text.size() / 4) * 3 + 3;
  std::string out;
  bool bad = false;
  out.resize_and_overwrite(room, [&](char* buf, std::size_t cap) {
    const auto written =
        decode_into(reinterpret_cast<const unsigned char*>(text.data()), text.size(), buf, cap);
    if (written < 0) {
      bad = true;
      return std::size_t{0};
    }
    return static_cast<std::size_t>(written);
  });
  if (bad) return std::unexpected("bad base64");
  return out;
}

}  // namespace kavio::update
