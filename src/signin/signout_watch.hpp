// The signed-out-elsewhere triggers of window "main".
#pragma once

#include <expected>
#include <string>

#include "webview/app.hpp"

namespace kavio::signin {

// When the shared sign-in is on: registers the focus hook on window "main" and
// starts the watcher thread. The error is the system's text when the thread
// cannot be started.
std::expected<void, std::string> start_signout_triggers(const webview::WindowHandle& main_window,
                                                        const std::string& panel_address);

}  // namespace kavio::signin
