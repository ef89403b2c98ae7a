/*
 * Joins the scheme, the configured panel host and a fixed path into one constant.
 */
#include "shell/panel_address.hpp"

#include "common/build_config.hpp"

namespace kavio::shell {

const std::string PANEL_ADDRESS =
    "https://" + std::string(build::kPanelHost) + "/app/authenticator?standalone=1&sv=1.1.1.20";

}  // namespace kavio::shell
