// The built-in panel address and the choice of the panel address at start.
#pragma once

#include <string>
#include <string_view>

namespace kavio::shell {

// "https://" + the panel host + "/app/authenticator?standalone=1&sv=1.1.1.20".
extern const std::string PANEL_ADDRESS;

}  // namespace kavio::shell
