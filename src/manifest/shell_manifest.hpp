// The program's static description, handed to the webview layer at start-up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/permissions.hpp"

namespace kavio::manifest {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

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
  std::optional<std::string> publisher;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  bool global_api_script = true;
  bool freeze_prototype = false;
  bool asset_protocol = false;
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
  std::map<std::string, std::string, std::less<>> pages;  // path -> page bytes
  std::vector<std::string> csp_hashes_all;
  std::map<std::string, std::vector<std::string>, std::less<>> csp_hashes_per_page;
};

// The page bytes for an exact path, or none.
std::optional<std::string_view> find_page(const EmbeddedPages& store, std::string_view path);

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // rows top to bottom
  std::uint32_t width = 0, height = 0;
};

struct ShellManifest {
  ShellConfig config;
  EmbeddedPages pages;
  WindowIcon window_icon;
  ProductInfo product;
  std::map<std::string, PermissionCatalog, std::less<>> catalogs;
  CommandGrantTable grants;
  std::vector<std::string_view> page_api_scripts;
};

// The embedded page store record the entry prepares.
EmbeddedPages make_embedded_pages();
ShellManifest build_app_manifest(EmbeddedPages pages);

}  // namespace kavio::manifest
