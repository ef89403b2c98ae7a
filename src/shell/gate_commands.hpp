// Gate and ready: the panel's signals that its page is up.
#pragma once

#include "webview/app.hpp"
#include "webview/command.hpp"

namespace kavio::shell {

// Shows the calling window when it is the application's own page.
webview::CommandReply kavio_gate_open(const webview::CommandRequest& request);
webview::CommandReply kavio_gate_show(const webview::CommandRequest& request);

// Succeeds only for the application's own page; changes nothing.
webview::CommandReply kavio_app_ready(const webview::CommandRequest& request);

}  // namespace kavio::shell
