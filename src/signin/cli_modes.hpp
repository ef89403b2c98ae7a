// The command-line sign-in modes: report or end the shared sign-in and exit.
// They work whether or not the shared sign-in is switched off for the apps.
#pragma once

#include <string>
#include <vector>

#include "signin/signin_source.hpp"

namespace kavio::signin {

enum class CliMode { kNone, kSigninState, kSignout };

// "--kavio-signin-state" anywhere wins over "--kavio-signout" anywhere; exact,
// case-sensitive whole arguments.
CliMode choose_cli_mode(const std::vector<std::string>& args);

// One mode's result: the line (with its line feed), where it goes, the exit code.
struct CliOutcome {
  std::string line;
  bool to_stderr = false;
  int exit_code = 0;
};

// "shared sign-in: signed in" / "shared sign-in: signed out"; always 0.
CliOutcome signin_state_outcome(const SigninSource& source);
// "shared sign-in: signed out (record removed|no record)" with 0, or
// "shared sign-in: sign-out failed ({word})" on standard error with 2.
CliOutcome signout_outcome(const SigninSource& source);

// Print one line and return the process exit code (0, or 2 for a failed sign-out).
int cli_signin_state();
int cli_signout();

}  // namespace kavio::signin
