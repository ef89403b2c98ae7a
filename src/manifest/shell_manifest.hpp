// The program's static description, handed to the webview layer at start-up.
//
// Every value is a built-in constant; build_app_manifest only puts them
// together. After it returns the record is never changed and may be read from
// any thread without a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/permissions.hpp"

namespace kavio::manifest {

// A semantic version: a leading number triple, an optional pre-release part
// after "-" and an optional build part after "+".
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses "1.2.3", "1.2.3-rc.1", "1.2.3+build.5", "1.2.3-rc.1+build.5". Numbers
// have no leading zeros and fit 64 bits; the dot-separated identifiers of the
// two parts are non-empty runs of ASCII letters, digits and "-".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct PackagingDefaults {
  std::string rpm_release = "1";
  std::string macos_minimum = "10.13";
  std::string ios_minimum = "14.0";
  int android_min_sdk = 24;
  int dmg_window_width = 660, dmg_window_height = 400;
  int dmg_app_x = 180, dmg_app_y = 170, dmg_link_x = 480, dmg_link_y = 170;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> publisher;  // unset: the setup step falls back to the identifier
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;  // paths relative to the source tree
  bool global_api_script = true;
  // Labels of windows the webview layer would create on its own: none, window
  // "main" is made by the setup step.
  std::vector<std::string> windows;
  std::optional<std::string> content_security_policy;      // none: no policy added to pages
  std::optional<std::string> dev_content_security_policy;  // none
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_scope;                    // no file scope
  std::map<std::string, std::string, std::less<>> plugin_settings;  // every group at its defaults
  PackagingDefaults packaging;
};

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct EmbeddedPages {
  std::map<std::string, std::string, std::less<>> pages;  // path -> page bytes, uncompressed
  std::vector<std::string> csp_hashes_all;
  std::map<std::string, std::vector<std::string>, std::less<>> csp_hashes_per_page;
};

// The only local page: a placeholder, shown when the start address is not a web address.
extern const std::string_view PLACEHOLDER_PAGE;

// The page bytes for an exact path ("/index.html"), or none.
std::optional<std::string_view> find_page(const EmbeddedPages& store, std::string_view path);

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // four bytes per pixel (R, G, B, A), rows top to bottom
  std::uint32_t width = 0, height = 0;
};

// The 16 x 16 program icon; every bundle icon is this image scaled.
WindowIcon default_window_icon();

struct ShellManifest {
  ShellConfig config;
  EmbeddedPages pages;
  WindowIcon window_icon;
  std::optional<WindowIcon> app_icon;  // none: windows use window_icon
  ProductInfo product;
  std::map<std::string, PermissionCatalog, std::less<>> catalogs;
  CommandGrantTable grants;
  std::vector<std::string_view> page_api_scripts;
};

// The embedded page store record the entry prepares.
EmbeddedPages make_embedded_pages();

// Assembles the manifest. The built-in texts always parse; should one not, this
// throws std::logic_error, which ends the manifest thread with a failure.
ShellManifest build_app_manifest(EmbeddedPages pages);

}  // namespace kavio::manifest
