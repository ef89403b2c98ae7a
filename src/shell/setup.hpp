// The setup step: runs once on the main thread when the loop has started.
#pragma once

#include <string>

#include "webview/app.hpp"

namespace kavio::shell {

// What the entry hands to the setup step.
struct SetupCapture {
  std::string title;
  std::string panel_address;
};

// Where window "main" starts: an external address when the start address
// begins with "http", else the app-local placeholder page. An address that
// begins with "http" but does not parse is an error.
webview::Result<webview::Location> start_location(const std::string& start_address);

// Registers the update slot, runs the start-up sign-in, creates window "main"
// with its page script and offline page, and starts the sign-out triggers.
webview::Result<void> setup_app(const webview::AppHandle& app, const SetupCapture& capture);

}  // namespace kavio::shell
