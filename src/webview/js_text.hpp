// JS string values read as UTF-8 text, U+0000 included.
#pragma once

#include <glib.h>
#include <jsc/jsc.h>

#include <cstddef>
#include <string_view>

namespace kavio::webview::detail {

// The number of UTF-16 code units in valid UTF-8 `text`.
std::size_t utf16_length(std::string_view text);

// One JS string as owned UTF-8 text. A lone surrogate ends the text, as
// JavaScriptCore converts it.
//
// jsc_value_to_string gives the text in a buffer from the C allocator, which
// reuses a freed buffer of that size as it is, so that neither this
// conversion nor the copies after it touch fresh pages from call to call
// (jsc_value_to_string_as_bytes allocates elsewhere, and an 8 MiB argument
// then costs a sixth more). It ends at the first U+0000, though; when the
// UTF-16 length of what it gave falls short of the string's, the text is
// read again with jsc_value_to_string_as_bytes, which keeps U+0000.
struct JsText {
  gchar* data = nullptr;
  std::size_t size = 0;
  GBytes* bytes = nullptr;

  explicit JsText(JSCValue* string);
  JsText(const JsText&) = delete;
  JsText& operator=(const JsText&) = delete;
  ~JsText();
  std::string_view view() const;
};

}  // namespace kavio::webview::detail
