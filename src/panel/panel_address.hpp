// The built-in panel address and the choice of the panel address at start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavio::panel {

// "https://" + the panel host + "/app/authenticator?standalone=1&sv=1.1.1.20".
extern const std::string PANEL_ADDRESS;

// The panel address for this run: the first argument after the program path
// when it parses as an https address on the panel host (kept as typed), else
// PANEL_ADDRESS. Later arguments are never looked at.
std::string choose_panel_address(const std::vector<std::string>& args);

// True when `candidate` is an https address whose host equals the host of
// PANEL_ADDRESS, both in the URL parser's normalised form.
bool is_panel_host_https(std::string_view candidate);

}  // namespace kavio::panel
