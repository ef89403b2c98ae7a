// Whether a calling window shows the application's own page.
#pragma once

#include <string_view>

#include "webview/app.hpp"

namespace kavio::shell {

// True when the label is "main" and the address is https on the host of
// PANEL_ADDRESS (hosts in the parser's normalised form).
bool is_own_page_address(std::string_view label, std::string_view current_url);

// The same for a window, asking the event loop for its current address (a
// worker thread waits for the answer). Every failure counts as false.
bool is_own_page(const webview::WindowHandle& window);

}  // namespace kavio::shell
