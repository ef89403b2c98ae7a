// Runs the current test again in a fresh copy of the test program, for
// behaviour that a process fixes at its first use (GLib reads TMPDIR once).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kavio::test {

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// In the test program as started: runs the current test in a new process
// whose environment is this one with `changes` applied (nullopt unsets),
// expects it to pass, and returns false. In that new process: returns true,
// and the caller goes on with the test's body.
inline bool in_fresh_process(const EnvChanges& changes) {
  static constexpr char kMarker[] = "KAVIO_FRESH_PROCESS_TEST";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + "." + info->name();
  if (const char* running = std::getenv(kMarker); running && name == running) return true;

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool changed = entry.starts_with(std::string(kMarker) + "=");
    for (const auto& [key, value] : changes) changed = changed || entry.starts_with(key + "=");
    if (!changed) env.push_back(entry);
  }
  for (const auto& [key, value] : changes) {
    if (value) env.push_back(key + "=" + *value);
  }
  env.push_back(std::string(kMarker) + "=" + name);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(n, 0);
  if (n <= 0) return false;
  self[n] = '\0';
  std::string filter = "--gtest_filter=" + name;
  char* argv[] = {self, filter.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << " failed in its own process";
  return false;
}

}  // namespace kavio::test
