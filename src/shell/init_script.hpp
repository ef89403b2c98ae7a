// The script injected at the start of every document in a window's main frame:
// a preamble that publishes page globals, then the desktop bridge and scope guard.
#pragma once

#include <string>
#include <string_view>

namespace kavio::shell {

inline constexpr std::string_view MAIN_INIT_SCRIPT_TEMPLATE =
    "window.__KV_PANEL_URL={0};\nwindow.__KV_BOOT_LANG={1};\n{2}";
inline constexpr std::string_view WINDOW_INIT_SCRIPT_TEMPLATE = "window.__KV_PANEL_URL={0};\n{1}";

// Window "main": the panel address and the boot language ("fa", "en", "ar" or "").
std::string main_init_script(std::string_view panel_address, std::string_view boot_language);

// Every other window: the panel address only.
std::string window_init_script(std::string_view panel_address);

}  // namespace kavio::shell
