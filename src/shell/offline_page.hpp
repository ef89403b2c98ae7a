// The shell's own page shown in window "main" when a page cannot be loaded:
// it says so in Persian and English and goes back to the panel address every
// 10 seconds and on a button press.
#pragma once

#include <string>
#include <string_view>

#include "webview/app.hpp"

namespace kavio::shell {

struct OfflinePageCapture {
  std::string title;
  std::string retry_address;  // the panel address, never a sign-in hand-off address
};

// The web error status of a navigation replaced by another one: not an outage.
inline constexpr int kWebErrorOperationCanceled = 14;

// "کدِ خطا · error " followed by the status as a signed decimal number.
std::string offline_error_line(int web_error_status);

// Escapes text for HTML: "&", then "<", ">" and the double quote.
std::string escape_html_text(std::string_view text);

// The content of a double-quoted JavaScript string literal whose value is `text`:
// backslash, double quote, control characters, U+2028, U+2029 and "<" are
// escaped, so the text can end neither the literal nor a script element. A byte
// sequence that is not valid UTF-8 is written as U+FFFD.
std::string script_string_content(std::string_view text);

// The offline page for a failed navigation with `web_error_status`.
std::string offline_page_html(const OfflinePageCapture& capture, int web_error_status);

// Shows the offline page in place of every failed load of `window`'s main frame
// except a cancelled one. Window "main" only; other windows get an error.
webview::Result<void> install_offline_page(const webview::WindowHandle& window,
                                           OfflinePageCapture capture);

}  // namespace kavio::shell
