// WebKit, GIO, resolver, TLS and HTTP-session load errors as web error status numbers.
#pragma once

#include <gio/gio.h>
#include <glib.h>

namespace kavio::webview::detail {

int web_error_status(GQuark domain, int code);
int web_error_status_for_tls(GTlsCertificateFlags flags);

}  // namespace kavio::webview::detail
