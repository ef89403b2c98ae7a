// The command check every page call passes before any handler runs.
//
// Pure data in, a yes or no out: no GTK, no WebKit, no state. The bridge calls
//
//   if (!command_allowed(manifest.grants, name, origin, window_label, webview_label))
//     reply(acl_refusal(name));
//
// with `name` the command string exactly as the page sent it and `origin` what
// the native side knows about the calling page (never what the page claims):
// LocalOrigin for a page served from the manifest's embedded page store on the
// app-local scheme, otherwise the webview's current address, parsed.
//
// The rule: a denied entry for the key with a grant whose context matches the
// origin refuses the call, whatever the labels. Otherwise the call passes when
// the allowed entry for the key has a grant whose context matches the origin and
// whose window patterns match the window label or whose webview patterns match
// the webview label. A key without an entry is refused; keys are compared byte
// for byte, so letter case and "-" against "_" matter.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/url.hpp"
#include "manifest/permissions.hpp"

namespace kavio::webview {

// The calling page is one of the app's own embedded pages.
struct LocalOrigin {};

using CallOrigin = std::variant<LocalOrigin, Url>;

bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key,
                     const CallOrigin& origin, std::string_view window_label,
                     std::string_view webview_label);
// The same for a local page and for a page at `page_url`, without building a CallOrigin.
bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key, LocalOrigin,
                     std::string_view window_label, std::string_view webview_label);
bool command_allowed(const manifest::CommandGrantTable& table, std::string_view key,
                     const Url& page_url, std::string_view window_label,
                     std::string_view webview_label);

// "Command {cmd} not allowed by ACL".
std::string acl_refusal(std::string_view key);

// A label glob: "*" matches any run of characters (the empty one too), every
// other character only itself; the whole label must match, case-sensitively.
bool label_matches(std::string_view pattern, std::string_view label);

// Whether a grant's context admits the origin: local only with local, a URL
// only with a remote pattern that matches it.
bool context_matches(const manifest::GrantContext& context, const CallOrigin& origin);

}  // namespace kavio::webview
