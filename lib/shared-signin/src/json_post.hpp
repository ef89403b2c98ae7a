// The transfer under every sign-in request: one HTTPS POST with a JSON body,
// on libsoup 3 (which the window process maps already for its webview) and
// GLib's TLS and proxy resolver.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/net.hpp"

namespace kavio::signin {

// The reply of one request, once its head has come.
struct JsonPostReply {
  long status = 0;
  std::string body;  // read only for a 2xx and when asked for
};

// POSTs `payload` (compact JSON) to `url`. Limits, all exact and counted by
// one timer each on the request's own main context: 4 s from the start of a
// connection (the desktop's proxy lookup, name lookup, TCP, proxy tunnel and
// TLS) until the request is written; 8 s from the start until the final
// reply's head; 8 s from the head until the end of a body being read.
// Redirects are followed to https only, at most 10 of them. Unavailable when
// no final head came; BadReply when a body to be read did not come whole.
// The client's connection serves its next request when this one's reply was
// read to its end. A request goes out on a connection used before only when
// `harmless_to_repeat`: a kept connection that the server has just closed
// makes the library send such a request again on a new one.
std::expected<JsonPostReply, NetError> post_json_over_https(
    const SigninHttpClient& client, const std::string& url, const std::string& payload,
    std::optional<std::string_view> bearer, bool read_body, bool harmless_to_repeat);

}  // namespace kavio::signin
