/*
 * Holds the decisions behind the window commands, apart from the calls that carry them out.
 * Operations arrive as functions, and the planning functions return plain values. Both address
 * checks parse the built-in panel address first, then the requested one, and accept only https on
 * the panel's host. What they hand on is the parsed address written out again, not the caller's
 * text.
 */
#include "shell/window_rules.hpp"

#include <algorithm>

#include "common/url.hpp"
#include "panel/panel_address.hpp"
#include "shell/init_script.hpp"

namespace kavio::shell {
namespace {

namespace wv = webview;

wv::CommandReply reply_of(const wv::Result<void>& r) {
  if (!r) return std::unexpected(r.error());
  return nullptr;
}

bool label_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Compares hosts alone; callers test the scheme themselves.
bool same_host(const Url& a, const Url& b) {
  return a.host == b.host;
}

}  // namespace

double clamp_dimension(std::optional<double> value, const SizeRange& range) {
  // For kCtlWidth, 100 gives 320, 9000 gives 7680 and no value gives 1280. The argument order
  // matters for NaN: both comparisons are false for it, so std::max keeps the lower bound.
  return std::min(range.upper, std::max(range.lower, value.value_or(range.fallback)));
}

wv::CommandReply run_window_op(const WindowOps& ops, std::string_view op,
                               std::optional<double> width, std::optional<double> height) {
  if (op == "size") {
    // Width and height matter to this op only. Full screen and maximised state are left before
    // resizing, so that the size applies to a normal window, and centring comes last because it
    // depends on the new size. Only the resize can fail the command.
    const wv::LogicalSize size{clamp_dimension(width, kCtlWidth),
                               clamp_dimension(height, kCtlHeight)};
    (void)ops.set_fullscreen(false);
    (void)ops.unmaximize();
    if (auto r = ops.set_inner_size(size); !r) return std::unexpected(r.error());
    (void)ops.center();
    return nullptr;
  }
  if (op == "close") return reply_of(ops.close());
  if (op == "front") {
    (void)ops.show();
    // The reply carries the focus result alone; a failed show is ignored.
    return reply_of(ops.focus());
  }
  if (op == "framed") return reply_of(ops.set_decorations(true));
  if (op == "frameless") return reply_of(ops.set_decorations(false));
  if (op == "maximize") return reply_of(ops.maximize());
  if (op == "fullscreen") return reply_of(ops.set_fullscreen(true));
  return std::unexpected(std::string("kavio_window_ctl: unknown op"));
}

std::string sanitize_window_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    // The limit counts kept characters, not those read, so dropped ones use up no room.
    if (out.size() == kMaxWindowLabelLength) break;
    if (label_char(c)) out += c;
  }
  // "my game!" becomes "mygame", while "!!" leaves nothing and gets the default label.
  return out.empty() ? std::string(kDefaultWindowLabel) : out;
}

std::string default_window_title(const std::optional<std::string>& title) {
  // Only an absent title is replaced; an empty one is kept.
  return title.value_or("\u06a9\u0627\u0648\u06cc\u0648");  // کاویو
}

wv::Result<wv::WindowAttributes> plan_open_window(const std::string& url,
                                                  std::optional<double> width,
                                                  std::optional<double> height,
                                                  const std::optional<std::string>& label,
                                                  const std::optional<std::string>& title) {
  auto panel = parse_url(panel::PANEL_ADDRESS);
  if (!panel) return std::unexpected(std::string("kavio_open_window: no panel address"));
  auto target = parse_url(url);
  if (!target) return std::unexpected(std::string("kavio_open_window: bad address"));
  if (target->scheme != "https" || !same_host(*target, *panel))
    return std::unexpected(std::string("kavio_open_window: foreign host refused"));

  wv::WindowAttributes attributes;
  // An absent label takes the default, which passes through the cleaning unchanged.
  attributes.label = sanitize_window_label(label.value_or(std::string(kDefaultWindowLabel)));
  attributes.location = wv::ExternalLocation{target->href()};
  attributes.title = default_window_title(title);
  attributes.inner_size = {clamp_dimension(width, kOpenWidth),
                           clamp_dimension(height, kOpenHeight)};
  attributes.focused = true;
  // The script is given the panel's address, not the address being opened.
  attributes.init_scripts = {window_init_script(panel->href())};
  return attributes;
}

wv::Result<std::string> app_window_argument(const std::string& url) {
  auto panel = parse_url(panel::PANEL_ADDRESS);
  if (!panel) return std::unexpected(std::string("kavio_open_app_window: no panel address"));
  auto target = parse_url(url);
  if (!target) return std::unexpected(std::string("bad address"));
  // Both hosts must be present before they are compared, since two absent ones would count as
  // equal.
  if (target->scheme != "https" || !target->host || !panel->host || !same_host(*target, *panel))
    return std::unexpected(std::string("foreign host refused"));
  return target->href();
}

}  // namespace kavio::shell
