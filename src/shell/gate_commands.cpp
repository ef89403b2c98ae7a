#include "shell/gate_commands.hpp"

#include "panel/own_page.hpp"

namespace kavio::shell {

webview::CommandReply kavio_gate_open(const webview::CommandRequest& request) {
  if (!panel::is_own_page(request)) return std::unexpected("gate: not the application's own page");
  if (auto shown = webview::window_show(request.window); !shown)
    return std::unexpected(shown.error());
  return nullptr;
}

webview::CommandReply kavio_gate_show(const webview::CommandRequest& request) {
  return kavio_gate_open(request);
}

webview::CommandReply kavio_app_ready(const webview::CommandRequest& request) {
  if (!panel::is_own_page(request)) return std::unexpected("ready: not the application's own page");
  return nullptr;
}

}  // namespace kavio::shell
