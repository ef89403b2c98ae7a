/*
 * Polls the sign-out marker and, when it has risen, clears the window and sends it back to the
 * panel. A focus hook and a detached thread run the same check and share LAST_SEEN_SIGNOUT, whose
 * starting value startup_handoff sets. The check's answer steers only the thread's loop; the hook
 * ignores it.
 */
#include "signin/signout_watch.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "common/url.hpp"
#include "shared-signin/directory.hpp"
#include "signin/signin_log.hpp"

namespace kavio::signin {

WatchedWindow watched_window(const webview::WindowHandle& window) {
  // Each function holds its own copy of the handle, so the result can outlive the argument.
  return WatchedWindow{
      [window] { (void)webview::window_clear_browsing_data(window); },
      [window](const std::string& url) {
        return webview::window_navigate(window, url).has_value();
      },
      [window] { return webview::window_current_url(window).has_value(); },
  };
}

bool check_signed_out_elsewhere(const WatchedWindow& window, const std::string& panel_address,
                                const std::filesystem::path& dir) {
  const std::int64_t marker = read_signed_out_at(dir);
  // Strictly less: with 700 last seen, a marker of 900 is acted on once, and the next check
  // compares 900 with 900 and does nothing.
  if (LAST_SEEN_SIGNOUT.load() < marker) {
    // Recorded before the window is touched, so a refused navigation does not make a later check
    // act on the same marker again.
    LAST_SEEN_SIGNOUT.exchange(marker);
    signin_log(kSignedOutElsewhereLine);
    window.clear_browsing_data();
    // An address that does not parse skips the navigation and falls through to the question
    // whether the window still answers.
    if (auto url = parse_url(panel_address)) return window.navigate(url->href());
  }
  return window.answers();
}

bool check_signed_out_elsewhere(const webview::WindowHandle& window,
                                const std::string& panel_address) {
  return check_signed_out_elsewhere(watched_window(window), panel_address, signin_dir());
}

void signout_focus_hook(const SignoutWatchCapture& capture) {
  (void)check_signed_out_elsewhere(capture.window, capture.panel_address);
}

void run_signout_watch(const std::function<bool()>& check, std::chrono::nanoseconds interval) {
  do {
    std::this_thread::sleep_for(interval);
  } while (check());
}

void signout_watch_thread(SignoutWatchCapture capture) {
  // Capturing by reference holds because the parameter lives on this thread's stack until the loop
  // ends.
  run_signout_watch(
      [&capture] { return check_signed_out_elsewhere(capture.window, capture.panel_address); },
      SIGNOUT_WATCH_INTERVAL);
}

std::expected<void, std::string> start_signout_triggers(const webview::WindowHandle& main_window,
                                                        const std::string& panel_address) {
  if (!shared_signin_enabled()) return {};

  // The hook lives in the window's own handler list: it keeps the window only
  // weakly, so the window is not kept alive by itself.
  std::weak_ptr<webview::detail::WindowCore> weak = main_window.core;
  (void)webview::window_on_focus(main_window, [weak, panel_address] {
    // Once the window's core is gone the lock yields null and the hook does nothing.
    if (auto core = weak.lock()) {
      signout_focus_hook(SignoutWatchCapture{webview::WindowHandle{core}, panel_address});
    }
  });

  try {
    // Unlike the hook, the thread holds a full handle. Nothing joins it; it ends when a check
    // answers false.
    std::thread(signout_watch_thread, SignoutWatchCapture{main_window, panel_address}).detach();
  } catch (const std::system_error& e) {
    // A focus hook registered above stays in place even though the thread did not start.
    return std::unexpected(e.code().message());
  }
  return {};
}

}  // namespace kavio::signin
