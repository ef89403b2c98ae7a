// The embedded page store: the shell's one local page.
#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {

const std::string_view PLACEHOLDER_PAGE =
    "<!doctype html>\n"
    "<!--\n"
    "  Placeholder front end of the Kavio authenticator desktop shell.\n"
    "  The build embeds this folder because the webview layer serves a local\n"
    "  page store; the shell has no front end of its own.\n"
    "  Window \"main\" loads the panel directly from the panel server, so this\n"
    "  page is only seen when the start address is not a web address.\n"
    "  Keep it free of scripts, styles and visible content.\n"
    "-->\n"
    "<html><body></body></html>\n";

EmbeddedPages make_embedded_pages() {
  EmbeddedPages store;
  store.pages.emplace("/index.html", std::string(PLACEHOLDER_PAGE));
  return store;
}

std::optional<std::string_view> find_page(const EmbeddedPages& store, std::string_view path) {
  auto it = store.pages.find(path);
  if (it == store.pages.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace kavio::manifest
