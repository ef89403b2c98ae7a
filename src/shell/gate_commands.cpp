#include "shell/gate_commands.hpp"

#include "shell/own_page.hpp"

namespace kavio::shell {

webview::CommandReply kavio_gate_open(const webview::WindowHandle& window) {
  if (!is_own_page(window)) return std::unexpected("gate: not the application's own page");
  if (auto shown = webview::window_show(window); !shown) return std::unexpected(shown.error());
  return nullptr;
}

webview::CommandReply kavio_gate_show(const webview::WindowHandle& window) {
  return kavio_gate_open(window);
}

webview::CommandReply kavio_app_ready(const webview::WindowHandle& window) {
  if (!is_own_page(window)) return std::unexpected("ready: not the application's own page");
  return nullptr;
}

}  // namespace kavio::shell
