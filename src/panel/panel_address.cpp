#include "panel/panel_address.hpp"

#include "common/build_config.hpp"
#include "common/url.hpp"

namespace kavio::panel {

const std::string PANEL_ADDRESS =
    "https://" + std::string(build::kPanelHost) + "/app/authenticator?standalone=1&sv=1.1.1.20";

bool is_panel_host_https(std::string_view candidate) {
  auto url = parse_url(candidate);
  if (!url) return false;
  auto panel = parse_url(PANEL_ADDRESS);
  if (!panel) return false;
  return url->scheme == "https" && url->host.has_value() && url->host == panel->host;
}

std::string choose_panel_address(const std::vector<std::string>& args) {
  if (args.size() < 2) return PANEL_ADDRESS;
  const std::string& first = args[1];
  return is_panel_host_https(first) ? first : PANEL_ADDRESS;
}

}  // namespace kavio::panel
