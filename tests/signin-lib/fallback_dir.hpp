// The sign-in directory's fallback in the temporary directory, for tests that
// run in a fresh process with TMPDIR set to a directory of their own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"

namespace kavio::test {

// The fallback directory under TMPDIR (set by the caller) for HOME
// /home/alice, with nothing in the environment naming another place.
inline std::filesystem::path alice_fallback() {
  ::unsetenv("KAVIO_SIGNIN_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("HOME", "/home/alice", 1);
  return std::filesystem::path(std::getenv("TMPDIR")) / "kavio-signin-13a54afa";
}

// A fresh directory for the fallback cases to use as TMPDIR.
inline std::string fresh_tmpdir(const std::string& name) {
  const std::filesystem::path dir = fresh_path(name);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace kavio::test
