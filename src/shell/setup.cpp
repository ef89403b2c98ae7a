#include "shell/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/url.hpp"
#include "manifest/shell_manifest.hpp"
#include "shell/boot_language.hpp"
#include "shell/init_script.hpp"
#include "shell/localized_title.hpp"
#include "shell/offline_page.hpp"
#include "signin/signout_watch.hpp"
#include "signin/startup_signin.hpp"
#include "update/slot.hpp"

namespace kavio::shell {

namespace {

bool begins_with_http(const std::string& text) {
  return text.size() >= 4 && text.starts_with("http");
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

webview::Result<webview::Location> start_location(const std::string& start_address) {
  if (!begins_with_http(start_address)) return webview::LocalLocation{"index.html"};
  auto url = parse_url(start_address);
  if (!url) return std::unexpected("invalid start address");
  return webview::ExternalLocation{url->href()};
}

webview::Result<void> setup_app(const webview::AppHandle& app, const SetupCapture& capture) {
  // 1. The update slot, empty.
  webview::manage(app, std::make_shared<update::UpdateSlot>());

  // 2. The start-up sign-in gives the start address.
  std::string start_address = signin::startup_signin(capture.panel_address);

  // 3. Start location; a last guard against an address that does not parse.
  auto location = start_location(start_address);
  if (!location) die(location.error());

  // 4. Boot language from the registry.
  std::string boot_language = choose_boot_language(webview::app_manifest(app).config);

  // 5. Window "main".
  webview::WindowAttributes attributes;
  attributes.label = "main";
  attributes.location = *location;
  attributes.title = capture.title;
  attributes.inner_size = {1280, 800};
  attributes.min_inner_size = webview::LogicalSize{480, 360};
  attributes.maximized = true;
  attributes.visible = true;
  attributes.init_scripts = {main_init_script(capture.panel_address, boot_language)};
  auto window = webview::create_window(app, std::move(attributes));
  if (!window) return std::unexpected(window.error());

  // 6. Offline page, retrying the panel address (never the hand-off address).
  if (begins_with_http(capture.panel_address)) {
    // An error here only leaves WebKit's own error page in place.
    (void)install_offline_page(*window,
                               OfflinePageCapture{localized_title(), capture.panel_address});
  }

  // 7. Sign-out triggers, only while the shared sign-in is on.
  if (auto started = signin::start_signout_triggers(*window, capture.panel_address); !started) {
    die("failed to spawn thread: " + started.error());
  }
  return {};
}

}  // namespace kavio::shell
