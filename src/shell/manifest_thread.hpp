// Builds the manifest on a thread of its own with an 8 MiB stack.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "manifest/shell_manifest.hpp"

namespace kavio::shell {

inline constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;

enum class ManifestThreadError { kCannotStart, kBuildFailed };

struct ManifestThreadFailure {
  ManifestThreadError kind;
  std::string detail;  // the system's text, or what went wrong while building
};

// Starts the builder thread with the page store and waits for it.
std::expected<std::shared_ptr<const manifest::ShellManifest>, ManifestThreadFailure>
build_manifest_on_thread(manifest::EmbeddedPages pages);

}  // namespace kavio::shell
