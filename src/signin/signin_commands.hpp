// The page's sign-in commands. The dispatcher extracts the arguments and
// delivers the replies; kavio_signin_state runs on the main thread, the other
// four on the blocking pool, so that their waits never hold up a worker.
//
// Failure texts: "no" (not the application's own page), "worker" (the
// blocking task ended without a result), or a sign-in error's word.
#pragma once

#include <expected>
#include <string>

#include "signin/signin_source.hpp"
#include "signin/signout_watch.hpp"
#include "webview/command.hpp"

namespace kavio::signin {

// {"signed_in": bool}: the shared sign-in is on and a valid record is stored.
webview::CommandReply kavio_signin_state(const webview::CommandRequest& request);
// true once the access token became the shared record; false when switched off.
webview::CommandReply kavio_signin_mint(const webview::CommandRequest& request,
                                        const std::string& access);
// true once the ticket became the shared record; false when switched off.
webview::CommandReply kavio_signin_share(const webview::CommandRequest& request,
                                         const std::string& ticket);
// Signs out everywhere; true when a record was removed. No own-page test.
webview::CommandReply kavio_signin_forget();
// The same, then clears the calling window at once and returns it to the
// built-in panel address.
webview::CommandReply kavio_signin_forget_here(const webview::CommandRequest& request);

// The bodies after the own-page test, on a given source.
webview::CommandReply signin_state_reply(const SigninSource& source);
webview::CommandReply signin_mint_reply(const SigninSource& source, const std::string& access);
webview::CommandReply signin_share_reply(const SigninSource& source, const std::string& ticket);
// false when switched off (nothing touched); else the forget task's result,
// "worker" when it ended without one.
std::expected<bool, std::string> forget_shared_record(const SigninSource& source);
webview::CommandReply forget_here_reply(const WatchedWindow& window, const SigninSource& source);

}  // namespace kavio::signin
