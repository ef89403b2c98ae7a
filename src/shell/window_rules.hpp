// The rules of the window commands that need no window: sizes, labels,
// titles, address checks and the order of the window operations.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "webview/app.hpp"
#include "webview/command.hpp"

namespace kavio::shell {

inline constexpr std::string_view kDefaultWindowLabel = "kavio-game";
inline constexpr std::size_t kMaxWindowLabelLength = 48;

// Default size and clamping range of one window dimension, in logical pixels.
struct SizeRange {
  double fallback;
  double lower;
  double upper;
};
inline constexpr SizeRange kCtlWidth{1280, 320, 7680};
inline constexpr SizeRange kCtlHeight{800, 240, 4320};
inline constexpr SizeRange kOpenWidth{1280, 480, 7680};
inline constexpr SizeRange kOpenHeight{800, 360, 4320};

// `value` (or the range's default when absent) as min(upper, max(lower, value)).
double clamp_dimension(std::optional<double> value, const SizeRange& range);

// The window operations kavio_window_ctl uses, bound to one window.
struct WindowOps {
  std::function<webview::Result<void>(bool)> set_fullscreen;
  std::function<webview::Result<void>()> unmaximize;
  std::function<webview::Result<void>(webview::LogicalSize)> set_inner_size;
  std::function<webview::Result<void>()> center;
  std::function<webview::Result<void>()> close;
  std::function<webview::Result<void>()> show;
  std::function<webview::Result<void>()> focus;
  std::function<webview::Result<void>(bool)> set_decorations;
  std::function<webview::Result<void>()> maximize;
};

// Runs one op word on `ops`: null, the reported operation's error text, or
// "kavio_window_ctl: unknown op".
webview::CommandReply run_window_op(const WindowOps& ops, std::string_view op,
                                    std::optional<double> width, std::optional<double> height);

// The label's ASCII letters, digits, "_" and "-", at most 48 of them; the
// default label when none remains.
std::string sanitize_window_label(std::string_view label);

// `title` when given, else the product word in Persian script.
std::string default_window_title(const std::optional<std::string>& title);

// The window kavio_open_window asks for, or its failure text.
webview::Result<webview::WindowAttributes> plan_open_window(
    const std::string& url, std::optional<double> width, std::optional<double> height,
    const std::optional<std::string>& label, const std::optional<std::string>& title);

// The one argument of the second instance (the normalised address), or the
// failure text.
webview::Result<std::string> app_window_argument(const std::string& url);

}  // namespace kavio::shell
