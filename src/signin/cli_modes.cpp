#include "signin/cli_modes.hpp"

#include <algorithm>

namespace kavio::signin {

CliMode choose_cli_mode(const std::vector<std::string>& args) {
  if (std::ranges::find(args, "--kavio-signin-state") != args.end()) return CliMode::kSigninState;
  if (std::ranges::find(args, "--kavio-signout") != args.end()) return CliMode::kSignout;
  return CliMode::kNone;
}

}  // namespace kavio::signin
