#include "webview/js_text.hpp"

#include <glib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavio::webview::detail {

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// UTF-16 code units begun in eight bytes of UTF-8: every byte but a
// continuation byte (10xxxxxx) begins a code point, and a four-byte lead
// (11110xxx) begins two code units.
std::size_t units_begun(std::uint64_t w) {
  if ((w & kHigh) == 0) return 8;
  auto continuations = std::popcount(w & ~(w << 1) & kHigh);
  auto four_byte_leads = std::popcount(w & (w << 1) & (w << 2) & (w << 3) & kHigh);
  return static_cast<std::size_t>(8 - continuations + four_byte_leads);
}

std::size_t units_begun(unsigned char c) {
  return ((c & 0xC0) == 0x80 ? 0 : 1) + (c >= 0xF0 ? 1 : 0);
}

// Copies `n` bytes from `from` to `to` and counts the UTF-16 code units they begin.
std::size_t copy_counting(const char* from, char* to, std::size_t n) {
  std::size_t units = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, from + i, sizeof w);
    std::memcpy(to + i, &w, sizeof w);
    units += units_begun(w);
  }
  for (; i < n; ++i) {
    to[i] = from[i];
    units += units_begun(static_cast<unsigned char>(from[i]));
  }
  return units;
}

// The string's length in UTF-16 code units, as the page sees it.
std::optional<std::size_t> js_length(JSCValue* string) {
  JSCValue* length = jsc_value_object_get_property(string, "length");
  if (!length) return std::nullopt;
  double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  g_object_unref(length);
  if (!(units >= 0) || std::trunc(units) != units) return std::nullopt;
  return static_cast<std::size_t>(units);
}

}  // namespace

std::optional<std::string> copy_if_utf16_length(std::string_view text, std::size_t units) {
  // UTF-8 takes at least one byte and at most three for each code unit.
  if (text.size() < units || text.size() > 3 * units) return std::nullopt;
  std::string out;
  std::size_t counted = 0;
  out.resize_and_overwrite(text.size(), [&](char* to, std::size_t n) {
    counted = copy_counting(text.data(), to, n);
    return n;
  });
  if (counted != units) return std::nullopt;
  return out;
}

std::string js_string_text(JSCValue* string) {
  if (auto units = js_length(string)) {
    gchar* data = jsc_value_to_string(string);
    std::optional<std::string> text;
    if (data) text = copy_if_utf16_length(data, *units);
    g_free(data);
    if (text) return std::move(*text);
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(string);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text = data ? std::string(data, size) : std::string();
  g_bytes_unref(bytes);
  return text;
}

}  // namespace kavio::webview::detail
