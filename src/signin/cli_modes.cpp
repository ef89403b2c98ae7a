/*
 * Chooses a command-line sign-in mode and runs it in two steps: an outcome function works out the
 * line, stream and exit code from a given source, and a shared printer writes them. The entry
 * functions join both steps on the default source.
 */
#include "signin/cli_modes.hpp"

#include <algorithm>
#include <cstdio>

#include "signin/sign_out.hpp"

namespace kavio::signin {

namespace {

int print(const CliOutcome& outcome) {
  std::FILE* stream = outcome.to_stderr ? stderr : stdout;
  std::fwrite(outcome.line.data(), 1, outcome.line.size(), stream);
  // Flushed here so the line is out before the caller ends the process with the returned code.
  std::fflush(stream);
  return outcome.exit_code;
}

}  // namespace

CliMode choose_cli_mode(const std::vector<std::string>& args) {
  // Searched first, so with both arguments present the state is reported and nothing is signed
  // out.
  if (std::ranges::find(args, "--kavio-signin-state") != args.end()) return CliMode::kSigninState;
  if (std::ranges::find(args, "--kavio-signout") != args.end()) return CliMode::kSignout;
  return CliMode::kNone;
}

CliOutcome signin_state_outcome(const SigninSource& source) {
  const bool signed_in = shared_record_stored(source);
  return {std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n", false,
          0};
}

CliOutcome signout_outcome(const SigninSource& source) {
  auto removed = sign_out_everywhere(source_context(source));
  if (!removed) {
    return {"shared sign-in: sign-out failed (" + signin_error_word(removed.error()) + ")\n", true,
            2};
  }
  // Finding no record is a success too: only the wording differs, and the exit code stays 0.
  return {std::string("shared sign-in: signed out (") +
              (*removed ? "record removed" : "no record") + ")\n",
          false, 0};
}

int cli_signin_state() {
  return print(signin_state_outcome(default_signin_source()));
}

int cli_signout() {
  return print(signout_outcome(default_signin_source()));
}

}  // namespace kavio::signin
