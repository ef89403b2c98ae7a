#include "panel/own_page.hpp"

#include "common/url.hpp"
#include "panel/panel_address.hpp"

namespace kavio::panel {

bool is_own_page_address(std::string_view label, std::string_view current_url) {
  auto panel = parse_url(PANEL_ADDRESS);
  if (!panel) return false;
  auto current = parse_url(current_url);
  if (!current) return false;
  return current->scheme == "https" && current->host == panel->host && label == "main";
}

bool is_own_page(const webview::CommandRequest& request) {
  const std::string& label = webview::window_label(request.window);
  if (!is_own_page_address(label, request.caller_url)) return false;
  auto url = webview::window_current_url(request.window);
  if (!url) return false;
  return is_own_page_address(label, *url);
}

}  // namespace kavio::panel
