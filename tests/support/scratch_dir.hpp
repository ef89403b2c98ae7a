// A per-process scratch directory for tests that work on real files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kavio::test {

// This process's scratch root below the temporary directory, removed when the
// test program ends (forked children leave through _exit and keep it).
inline const std::filesystem::path& scratch_root() {
  static const struct Root {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kavio-test-" + std::to_string(::getpid()));
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } root;
  return root.path;
}

// scratch_root()/name, emptied: it does not exist on return.
inline std::filesystem::path fresh_path(const std::string& name) {
  const std::filesystem::path path = scratch_root() / name;
  std::filesystem::remove_all(path);
  return path;
}

}  // namespace kavio::test
