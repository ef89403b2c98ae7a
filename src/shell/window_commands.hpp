// Page commands that manage windows: control of the calling window, further
// windows on panel pages, and a second instance of the program.
#pragma once

#include <optional>
#include <string>

#include "shell/window_rules.hpp"
#include "webview/app.hpp"
#include "webview/command.hpp"

namespace kavio::shell {

// The window operations of `window`, for run_window_op.
WindowOps window_ops(const webview::WindowHandle& window);

// kavio_window_ctl: changes the calling window.
webview::CommandReply kavio_window_ctl(const webview::WindowHandle& window, const std::string& op,
                                       std::optional<double> width, std::optional<double> height);

// kavio_open_window: opens a window on a panel page, or brings the window with
// that label to the front.
webview::CommandReply kavio_open_window(const webview::AppHandle& app, const std::string& url,
                                        std::optional<double> width, std::optional<double> height,
                                        const std::optional<std::string>& label,
                                        const std::optional<std::string>& title);

// kavio_open_app_window: starts this program's own executable on `url`.
webview::CommandReply kavio_open_app_window(const std::string& url);

}  // namespace kavio::shell
