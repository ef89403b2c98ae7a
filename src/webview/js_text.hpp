// JS string values read as UTF-8 text, U+0000 included.
#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavio::webview::detail {

// `text` copied, when it holds exactly `units` UTF-16 code units (valid
// UTF-8); none else. Counts as it copies, so the text is read once.
std::optional<std::string> copy_if_utf16_length(std::string_view text, std::size_t units);

// The text of a JS string as UTF-8; a lone surrogate ends it, as JavaScriptCore
// converts it.
//
// jsc_value_to_string converts into a buffer from the C allocator, which
// hands a freed buffer of that size back as it was, so that from call to call
// neither the conversion nor the copies after it touch fresh pages (with
// jsc_value_to_string_as_bytes, whose buffers come from elsewhere, they do, and
// a long text costs markedly more). Its text ends at the first U+0000, though:
// when the text it gave is shorter than the string, the string is read again
// with jsc_value_to_string_as_bytes, which keeps U+0000.
std::string js_string_text(JSCValue* string);

}  // namespace kavio::webview::detail
