// The program's entry: the command-line sign-in modes, or the windowed shell.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "panel/panel_address.hpp"
#include "shell/dispatcher.hpp"
#include "shell/localized_title.hpp"
#include "shell/manifest_thread.hpp"
#include "shell/setup.hpp"
#include "signin/cli_modes.hpp"
#include "webview/app.hpp"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavio;
  std::vector<std::string> args(argv, argv + argc);

  // 1. Command-line modes end the process before anything else.
  switch (signin::choose_cli_mode(args)) {
    case signin::CliMode::kSigninState:
      return signin::cli_signin_state();
    case signin::CliMode::kSignout:
      return signin::cli_signout();
    case signin::CliMode::kNone:
      break;
  }

  // 2. WebKitGTK defaults, only where unset (an empty value counts as set).
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  // 3. and 4. Panel address and title, fixed for the run.
  shell::SetupCapture capture{shell::localized_title(), panel::choose_panel_address(args)};

  // 6. The manifest, built on its own thread.
  auto manifest = shell::build_manifest_on_thread(manifest::make_embedded_pages());
  if (!manifest) {
    if (manifest.error().kind == shell::ManifestThreadError::kCannotStart) {
      fail("unable to create thread with 8MiB stack: " + manifest.error().detail);
    }
    fail("building the application manifest failed: " + manifest.error().detail);
  }

  // 5. and 7. The application with the command handler and the setup hook.
  auto app = webview::build_app(
      *manifest, &shell::dispatch_command,
      [capture](const webview::AppHandle& handle) { return shell::setup_app(handle, capture); });
  if (!app) fail("error while running kavio desktop shell: " + app.error());

  // 8. The loop ends the process.
  webview::run_app(*app);
}
