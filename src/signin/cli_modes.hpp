// The command-line sign-in modes: report or end the shared sign-in and exit.
#pragma once

#include <string>
#include <vector>

namespace kavio::signin {

enum class CliMode { kNone, kSigninState, kSignout };

// "--kavio-signin-state" anywhere wins over "--kavio-signout" anywhere; exact,
// case-sensitive whole arguments.
CliMode choose_cli_mode(const std::vector<std::string>& args);

// Print one line and return the process exit code (0, or 2 for a failed sign-out).
int cli_signin_state();
int cli_signout();

}  // namespace kavio::signin
