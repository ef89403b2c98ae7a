// The web error status of a failed main-frame load.
//
//   error (domain: code)                                  status
//   ----------------------------------------------------  ---------------------------------
//   WebKitNetworkError: CANCELLED                         14 operation cancelled
//   WebKitPolicyError: FRAME_LOAD_INTERRUPTED_BY_POLICY   14 operation cancelled
//   WebKitPolicyError: CANNOT_SHOW_URI, _MIME_TYPE;
//   WebKitNetworkError: UNKNOWN_PROTOCOL                  14 operation cancelled (a link to
//                                                         mailto:, a download: the page stays)
//   G_IO_ERROR: CANCELLED                                 14 operation cancelled
//   G_IO_ERROR: TIMED_OUT                                 7  timeout
//   G_IO_ERROR: CONNECTION_REFUSED                        12 cannot connect
//   G_IO_ERROR: HOST_NOT_FOUND; G_RESOLVER_ERROR: any     13 host name not resolved
//   G_IO_ERROR: HOST_UNREACHABLE                          6  server unreachable
//   G_IO_ERROR: NETWORK_UNREACHABLE, NOT_CONNECTED        11 disconnected
//   G_IO_ERROR: CONNECTION_CLOSED (BROKEN_PIPE)           10 connection reset
//   G_IO_ERROR: PARTIAL_INPUT (closed before the reply)   10 connection reset
//   G_IO_ERROR: PROXY_AUTH_FAILED, PROXY_NEED_AUTH        18 proxy authentication required
//   G_IO_ERROR: PROXY_FAILED, PROXY_NOT_ALLOWED           6  server unreachable
//   G_IO_ERROR: INVALID_DATA, MESSAGE_TOO_LARGE           8  invalid server response
//   G_TLS_ERROR: BAD_CERTIFICATE                          5  certificate invalid
//   G_TLS_ERROR: CERTIFICATE_REQUIRED                     3  client certificate
//   G_TLS_ERROR: EOF                                      9  connection aborted
//   G_TLS_ERROR: other                                    16 unexpected error
//   soup-session-error: PARSING, ENCODING                 8  invalid server response
//   soup-session-error: TOO_MANY_REDIRECTS, _RESTARTS,
//                       REDIRECT_NO_LOCATION, _BAD_URI    15 redirect failed
//   WebKitNetworkError: TRANSPORT, FAILED                 16 unexpected error
//   anything else                                         0  unknown
//
// Certificate failures reported with their flags (load-failed-with-tls-errors):
//   REVOKED 4; else BAD_IDENTITY 1; else EXPIRED or NOT_ACTIVATED 2; else 5.
//
// A main-frame reply with an HTTP status of 400 or more (a gateway's 503, a
// 404) completes in WebKit as a shown page; here it is a failed load with
// status 0, unknown, since no network error occurred. Replies without an HTTP
// status (0: local pages, data) and below 400 are pages to show.
#include "webview/load_error.hpp"

#include <webkit2/webkit2.h>

namespace kavio::webview::detail {

namespace {

// libsoup's session errors, named by their quark so that the layer needs no
// libsoup headers (the codes are libsoup 3's SoupSessionError).
enum SoupSessionErrorCode {
  kSoupParsing = 0,
  kSoupEncoding = 1,
  kSoupTooManyRedirects = 2,
  kSoupTooManyRestarts = 3,
  kSoupRedirectNoLocation = 4,
  kSoupRedirectBadUri = 5,
};

int gio_status(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED:
      return 14;
    case G_IO_ERROR_TIMED_OUT:
      return 7;
    case G_IO_ERROR_CONNECTION_REFUSED:
      return 12;
    case G_IO_ERROR_HOST_NOT_FOUND:
      return 13;
    case G_IO_ERROR_HOST_UNREACHABLE:
      return 6;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_NOT_CONNECTED:
      return 11;
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PARTIAL_INPUT:
      return 10;
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
      return 18;
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
      return 6;
    case G_IO_ERROR_INVALID_DATA:
    case G_IO_ERROR_MESSAGE_TOO_LARGE:
      return 8;
    default:
      return 0;
  }
}

int tls_status(int code) {
  switch (code) {
    case G_TLS_ERROR_BAD_CERTIFICATE:
      return 5;
    case G_TLS_ERROR_CERTIFICATE_REQUIRED:
      return 3;
    case G_TLS_ERROR_EOF:
      return 9;
    default:
      return 16;
  }
}

int soup_status(int code) {
  switch (code) {
    case kSoupParsing:
    case kSoupEncoding:
      return 8;
    case kSoupTooManyRedirects:
    case kSoupTooManyRestarts:
    case kSoupRedirectNoLocation:
    case kSoupRedirectBadUri:
      return 15;
    default:
      return 16;
  }
}

}  // namespace

int web_error_status(GQuark domain, int code) {
  if (domain == WEBKIT_NETWORK_ERROR) {
    switch (code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        return 14;
      case WEBKIT_NETWORK_ERROR_TRANSPORT:
      case WEBKIT_NETWORK_ERROR_FAILED:
        return 16;
      default:
        return 0;
    }
  }
  if (domain == WEBKIT_POLICY_ERROR) {
    switch (code) {
      case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI:
      case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
        return 14;
      default:
        return 0;
    }
  }
  if (domain == G_IO_ERROR) return gio_status(code);
  if (domain == G_RESOLVER_ERROR) return 13;
  if (domain == G_TLS_ERROR) return tls_status(code);
  if (domain == g_quark_from_static_string("soup-session-error-quark")) return soup_status(code);
  return 0;
}

int web_error_status_for_tls(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_REVOKED) return 4;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return 1;
  if (flags & (G_TLS_CERTIFICATE_EXPIRED | G_TLS_CERTIFICATE_NOT_ACTIVATED)) return 2;
  return 5;
}

std::optional<int> web_error_status_for_http(unsigned http_status) {
  if (http_status >= 400) return 0;
  return std::nullopt;
}

}  // namespace kavio::webview::detail
