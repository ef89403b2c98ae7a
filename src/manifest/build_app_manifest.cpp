// Puts the built-in constants together into the manifest.
#include <stdexcept>
#include <string>

#include "manifest/global_api_script.hpp"
#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

constexpr std::string_view kProductName = "Kavio-authenticator";
constexpr std::string_view kVersion = "1.1.1";

ShellConfig make_config() {
  ShellConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = "io.kavio.desktop.authenticator";
  config.frontend_dist = "../dist-stub";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.png", "icons/icon.ico"};
  config.packaging = PackagingDefaults{};
  return config;
}

template <class T>
T or_fail(std::expected<T, std::string> value, std::string_view what) {
  if (!value) throw std::logic_error(std::string(what) + ": " + value.error());
  return std::move(*value);
}

}  // namespace

ShellManifest build_app_manifest(EmbeddedPages pages) {
  ShellManifest m;
  m.config = make_config();
  m.pages = std::move(pages);
  m.product = ProductInfo{
      .name = std::string(kProductName),
      .version = or_fail(parse_semver(kVersion), "version"),
      .authors = "Kavio",
      .description = "Kavio desktop standalone \u2014 authenticator",
      .package_name = "kavio_authenticator",
  };
  m.catalogs = build_catalogs();
  m.grants = or_fail(resolve_capability(panel_capability(), m.catalogs), "grant table");
  m.window_icon = default_window_icon();
  m.page_api_scripts = {GLOBAL_API_SCRIPT};
  return m;
}

}  // namespace kavio::manifest
