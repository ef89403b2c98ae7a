// Whether a calling window shows the application's own page.
#pragma once

#include <string_view>

#include "webview/app.hpp"
#include "webview/command.hpp"

namespace kavio::panel {

// True when the label is "main" and the address is https on the host of
// PANEL_ADDRESS (hosts in the parser's normalised form).
bool is_own_page_address(std::string_view label, std::string_view current_url);

// The same for a call: the document that sent it, and the calling window's
// current address, asked of the event loop (a calling thread other than the
// main one waits for the answer), must both be the application's own page. Every failure counts as
// false.
bool is_own_page(const webview::CommandRequest& request);

}  // namespace kavio::panel
