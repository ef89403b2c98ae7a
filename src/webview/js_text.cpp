#include "webview/js_text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kavio::webview::detail {

std::size_t utf16_length(std::string_view text) {
  // Every byte but a continuation byte (10xxxxxx) starts a code point; one
  // of four bytes (11110xxx) needs two code units. Eight bytes at a time,
  // ASCII skipped.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t continuations = 0, four_byte_leads = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if ((w & kHigh) == 0) continue;
    continuations += static_cast<std::size_t>(std::popcount(w & ~(w << 1) & kHigh));
    four_byte_leads +=
        static_cast<std::size_t>(std::popcount(w & (w << 1) & (w << 2) & (w << 3) & kHigh));
  }
  for (; i < n; ++i) {
    if ((p[i] & 0xC0) == 0x80) ++continuations;
    if (p[i] >= 0xF0) ++four_byte_leads;
  }
  return n - continuations + four_byte_leads;
}

namespace {

// The string's length in UTF-16 code units, as the page sees it.
double js_length(JSCValue* string) {
  JSCValue* length = jsc_value_object_get_property(string, "length");
  if (!length) return -1;
  double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  g_object_unref(length);
  return units;
}

}  // namespace

JsText::JsText(JSCValue* string) {
  data = jsc_value_to_string(string);
  if (data) {
    size = std::strlen(data);
    if (static_cast<double>(utf16_length(std::string_view(data, size))) == js_length(string))
      return;
    g_free(data);
    data = nullptr;
    size = 0;
  }
  bytes = jsc_value_to_string_as_bytes(string);
}

JsText::~JsText() {
  g_free(data);
  if (bytes) g_bytes_unref(bytes);
}

std::string_view JsText::view() const {
  if (data) return {data, size};
  if (!bytes) return {};
  gsize n = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  return text ? std::string_view(text, n) : std::string_view();
}

}  // namespace kavio::webview::detail
