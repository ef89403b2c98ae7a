// WebKit, GIO, resolver, TLS and HTTP-session load errors, and HTTP error
// replies, as web error status numbers.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <optional>

namespace kavio::webview::detail {

int web_error_status(GQuark domain, int code);
int web_error_status_for_tls(GTlsCertificateFlags flags);
// A main-frame reply with this HTTP status is a failed load: its web error
// status, or none when the reply is a page to show.
std::optional<int> web_error_status_for_http(unsigned http_status);

}  // namespace kavio::webview::detail
