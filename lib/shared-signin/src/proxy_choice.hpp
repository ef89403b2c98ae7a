// Which proxy a sign-in request goes through: the desktop's setting when it
// names a proxy, else the proxy environment as curl and most Linux programs
// read it.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavio::signin {

using EnvironmentLookup = std::function<const char*(const char*)>;

// The environment's answer for an https request to `host`: the proxy address
// from `https_proxy`, `HTTPS_PROXY`, `all_proxy` or `ALL_PROXY` (the first
// one set and not empty; an address without a scheme is an http proxy),
// "direct://" when `no_proxy` or `NO_PROXY` excludes the host, or nothing
// when no proxy variable is set.
std::optional<std::string> environment_proxy(std::string_view host, const EnvironmentLookup& env);

// Whether a no_proxy list ("*", host names matching themselves and their
// subdomains with or without a leading ".", IP addresses, address/prefix
// ranges; separated by commas or white space) excludes `host`.
bool no_proxy_excludes(std::string_view list, std::string_view host);

// A proxy resolver for sign-in sessions over GLib's default one. The
// desktop's GNOME settings win when they name a proxy; when they say
// "direct" or cannot answer, the environment decides. Any other default
// resolver (libproxy, which reads only part of the environment) is asked
// only when no proxy variable is set. A new reference.
GProxyResolver* new_signin_proxy_resolver();

}  // namespace kavio::signin
