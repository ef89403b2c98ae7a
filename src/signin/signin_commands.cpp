/*
 * Answers the page's sign-in commands. The commands that take a request first test that it comes
 * from the application's own page, then call a body with the default source. Bodies that change
 * the record test the on/off switch, run a task from signin_tasks and pass its result through
 * as_reply_value, which folds a thrown exception and a returned error into one failure word.
 * forget_here_reply goes on to reset the calling window and the sign-out watch's last-seen value.
 */
#include "signin/signin_commands.hpp"

#include <optional>

#include "common/url.hpp"
#include "panel/own_page.hpp"
#include "panel/panel_address.hpp"
#include "signin/signin_log.hpp"
#include "signin/signin_tasks.hpp"
#include "webview/tasks.hpp"

namespace kavio::signin {

namespace {

using TaskResult = std::expected<bool, SigninError>;

// Runs a sign-in task (lock file, credential store, HTTP). The dispatcher runs
// these commands on the blocking pool, so the task runs here and no worker
// waits for it. None when it ended without a result (it threw).
template <class F>
std::optional<TaskResult> on_blocking_pool(F task) {
  try {
    return task();
  } catch (...) {
    return std::nullopt;
  }
}

// Tells three cases apart: an empty optional gives "worker", a held error gives its word, and a
// held bool passes through unchanged. The order matters, since each dereference relies on the test
// before it. A false value is a success, as when there was no record to remove.
std::expected<bool, std::string> as_reply_value(const std::optional<TaskResult>& result) {
  if (!result) return std::unexpected("worker");
  if (!*result) return std::unexpected(signin_error_word(result->error()));
  return **result;
}

webview::CommandReply as_reply(std::expected<bool, std::string> value) {
  if (!value) return std::unexpected(value.error());
  return nlohmann::json(*value);
}

webview::CommandReply not_own_page() {
  return std::unexpected("no");
}

}  // namespace

webview::CommandReply signin_state_reply(const SigninSource& source) {
  // With the switch off, the credential store is not read at all.
  const bool signed_in = shared_signin_enabled() && shared_record_stored(source);
  return nlohmann::json{{"signed_in", signed_in}};
}

webview::CommandReply signin_mint_reply(const SigninSource& source, const std::string& access) {
  // Switched off is a successful false and not a failure; it is answered before a context is
  // built.
  if (!shared_signin_enabled()) return false;
  // The lambda can capture by reference because on_blocking_pool runs it to its end before
  // returning.
  return as_reply(as_reply_value(
      on_blocking_pool([&] { return mint_shared_record_task(source_context(source), access); })));
}

webview::CommandReply signin_share_reply(const SigninSource& source, const std::string& ticket) {
  if (!shared_signin_enabled()) return false;
  return as_reply(as_reply_value(
      on_blocking_pool([&] { return adopt_ticket_task(source_context(source), ticket); })));
}

std::expected<bool, std::string> forget_shared_record(const SigninSource& source) {
  if (!shared_signin_enabled()) return false;
  return as_reply_value(
      on_blocking_pool([&] { return forget_shared_record_task(source_context(source)); }));
}

webview::CommandReply forget_here_reply(const WatchedWindow& window, const SigninSource& source) {
  // Only a failure leaves the window as it is. A false result, from a missing record or a
  // switched-off sign-in, still goes on to clear it.
  auto removed = forget_shared_record(source);
  if (!removed) return std::unexpected(removed.error());
  // This app's own watch must not act a second time on the sign-out just made.
  LAST_SEEN_SIGNOUT.exchange(read_signed_out_at(source_dir(source)));
  signin_log("forget: this app clears its cookies now");
  window.clear_browsing_data();
  // If the address does not parse, the window stays where it is with its data cleared. Neither
  // that nor a refused navigation changes the reply.
  if (auto panel = parse_url(panel::PANEL_ADDRESS)) (void)window.navigate(panel->href());
  return *removed;
}

webview::CommandReply kavio_signin_state(const webview::CommandRequest& request) {
  if (!panel::is_own_page(request)) return not_own_page();
  return signin_state_reply(default_signin_source());
}

webview::CommandReply kavio_signin_mint(const webview::CommandRequest& request,
                                        const std::string& access) {
  if (!panel::is_own_page(request)) return not_own_page();
  return signin_mint_reply(default_signin_source(), access);
}

webview::CommandReply kavio_signin_share(const webview::CommandRequest& request,
                                         const std::string& ticket) {
  if (!panel::is_own_page(request)) return not_own_page();
  return signin_share_reply(default_signin_source(), ticket);
}

webview::CommandReply kavio_signin_forget() {
  return as_reply(forget_shared_record(default_signin_source()));
}

webview::CommandReply kavio_signin_forget_here(const webview::CommandRequest& request) {
  if (!panel::is_own_page(request)) return not_own_page();
  return forget_here_reply(watched_window(request.window), default_signin_source());
}

}  // namespace kavio::signin
