#include "webview/load_error.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace kavio::webview::detail {
namespace {

TEST(LoadError, StatusNumbers) {
  struct Case {
    GQuark domain;
    int code;
    int status;
  };
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
      // Links the webview cannot show (mailto:, a download) leave the page as it is.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, 14},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, 0},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 16},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, 13},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 6},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 11},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, 10},
      {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 18},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
      {g_quark_from_static_string("soup-session-error-quark"), 2, 15},
      {g_quark_from_static_string("soup-session-error-quark"), 0, 8},
      {g_quark_from_static_string("some-other-domain"), 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(web_error_status(c.domain, c.code), c.status)
        << g_quark_to_string(c.domain) << " " << c.code;
}

TEST(LoadError, CertificateFlags) {
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_BAD_IDENTITY), 1);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_EXPIRED), 2);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_NOT_ACTIVATED), 2);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_REVOKED), 4);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_UNKNOWN_CA), 5);
  EXPECT_EQ(web_error_status_for_tls(
                GTlsCertificateFlags(G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_EXPIRED)),
            4);
  EXPECT_EQ(web_error_status_for_tls(GTlsCertificateFlags(G_TLS_CERTIFICATE_BAD_IDENTITY |
                                                          G_TLS_CERTIFICATE_UNKNOWN_CA)),
            1);
}

TEST(LoadError, HttpReplies) {
  struct Case {
    unsigned http_status;
    std::optional<int> status;
  };
  const Case cases[] = {
      // No HTTP status (local pages, data) and every reply below 400 are shown.
      {0, std::nullopt},
      {200, std::nullopt},
      {204, std::nullopt},
      {304, std::nullopt},
      {399, std::nullopt},
      // Client and server errors fail with status 0: no network error occurred.
      {400, 0},
      {401, 0},
      {404, 0},
      {499, 0},
      {500, 0},
      {502, 0},
      {503, 0},
      {599, 0},
      {999, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(web_error_status_for_http(c.http_status), c.status) << c.http_status;
}

}  // namespace
}  // namespace kavio::webview::detail
