// Interim bodies until the sign-in flows land: the shell starts signed out.
#include <cstdio>

#include "signin/signout_watch.hpp"
#include "signin/startup_signin.hpp"

namespace kavio::signin {

std::string startup_signin(const std::string& panel_address) {
  std::fputs("[kavio-signin] start: off\n", stderr);
  return panel_address;
}

std::expected<void, std::string> start_signout_triggers(const webview::WindowHandle&,
                                                        const std::string&) {
  return {};
}

}  // namespace kavio::signin

#include "signin/cli_modes.hpp"

namespace kavio::signin {

int cli_signin_state() {
  std::fputs("shared sign-in: signed out\n", stdout);
  return 0;
}

int cli_signout() {
  std::fputs("shared sign-in: signed out (no record)\n", stdout);
  return 0;
}

}  // namespace kavio::signin
