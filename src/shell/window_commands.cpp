/*
 * Connects the page commands to real windows and processes. Each command leaves its decisions to
 * the window rules and then acts on the result: a bound set of operations, a planned window or a
 * checked argument. A refused address therefore ends a command before a window or process is
 * touched.
 */
#include "shell/window_commands.hpp"

#include "common/child_process.hpp"

namespace kavio::shell {
namespace wv = webview;

// Each function holds its own copy of the handle, so the set does not depend on the caller's
// reference staying alive.
WindowOps window_ops(const wv::WindowHandle& window) {
  return {
      .set_fullscreen = [window](bool on) { return wv::window_set_fullscreen(window, on); },
      .unmaximize = [window] { return wv::window_unmaximize(window); },
      .set_inner_size =
          [window](wv::LogicalSize s) { return wv::window_set_inner_size(window, s); },
      .center = [window] { return wv::window_center(window); },
      .close = [window] { return wv::window_close(window); },
      .show = [window] { return wv::window_show(window); },
      .focus = [window] { return wv::window_focus(window); },
      .set_decorations = [window](bool on) { return wv::window_set_decorations(window, on); },
      .maximize = [window] { return wv::window_maximize(window); },
  };
}

wv::CommandReply kavio_window_ctl(const wv::WindowHandle& window, const std::string& op,
                                  std::optional<double> width, std::optional<double> height) {
  return run_window_op(window_ops(window), op, width, height);
}

wv::CommandReply kavio_open_window(const wv::AppHandle& app, const std::string& url,
                                   std::optional<double> width, std::optional<double> height,
                                   const std::optional<std::string>& label,
                                   const std::optional<std::string>& title) {
  // Planning comes before the lookup because it yields the cleaned label, and a bad address fails
  // even if a window with that label is open.
  auto plan = plan_open_window(url, width, height, label, title);
  if (!plan) return std::unexpected(plan.error());

  // An open window is only shown and focused: the new address, size and title are not applied to
  // it.
  if (auto existing = wv::find_window(app, plan->label)) {
    (void)wv::window_show(*existing);
    (void)wv::window_focus(*existing);
    return nullptr;
  }
  // The label is reserved at creation: of two calls racing for one new label,
  // the one the framework refuses answers with its error.
  auto created = wv::create_window(app, std::move(*plan));
  // Only a failed creation is reported; a failed focus still answers null.
  if (!created) return std::unexpected(created.error());
  (void)wv::window_focus(*created);
  return nullptr;
}

wv::CommandReply kavio_open_app_window(const std::string& url) {
  auto argument = app_window_argument(url);
  if (!argument) return std::unexpected(argument.error());
  auto exe = current_executable_path();
  if (!exe) return std::unexpected(exe.error());
  // Success means that the process was started, not that its window has opened.
  if (auto started = spawn_detached({*exe, *argument}); !started)
    return std::unexpected(started.error());
  return nullptr;
}

}  // namespace kavio::shell
