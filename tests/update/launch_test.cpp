/*
 * Checks how an installer is started: the argument list for each kind, a real start of an
 * AppImage, the error text when the start fails, and the delayed step that follows a launch. The
 * command tests compare lists only and start nothing. The launch tests work on files in temporary
 * directories and hand over both the path and an open descriptor.
 */
#include "update/launch.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../update/installer_fixtures.hpp"
#include "common/fd_guard.hpp"

namespace kavio::update {
namespace {

using Argv = std::vector<std::string>;

TEST(UpdateLaunch, CommandByKind) {
  // The empty argument is the window title for "start", which could otherwise take a quoted path
  // for the title.
  EXPECT_EQ(
      installer_command("/t/kavio-update/Setup1.2.EXE"),
      (Argv{"cmd", "/C", "start", "", "/t/kavio-update/Setup1.2.EXE", "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_command("/t/x.msi"),
            (Argv{"cmd", "/C", "start", "", "/t/x.msi", "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(installer_command("/t/Kavio.AppImage"), (Argv{"/t/Kavio.AppImage"}));
  EXPECT_EQ(installer_command("/t/k_1.2_amd64.deb"), (Argv{"xdg-open", "/t/k_1.2_amd64.deb"}));
}

TEST(UpdateLaunch, StartsAnAppImageAsItIs) {
  const auto& f = test::installer_fixtures();
  ASSERT_TRUE(f.made);
  test::TempDir dir;
  const auto copy = dir.path / "Kavio.AppImage";
  std::filesystem::copy_file(f / "signed.AppImage", copy);  // an ELF copy of `true`
  // Noted before the launch, to show that starting the file leaves its mode alone.
  const auto before = std::filesystem::status(copy).permissions();
  FdGuard fd{::open(copy.c_str(), O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(fd.fd, 0);
  EXPECT_TRUE(launch_installer(copy, fd.fd).has_value());
  EXPECT_EQ(std::filesystem::status(copy).permissions(), before);
}

TEST(UpdateLaunch, FailureToStartNamesTheError) {
  test::TempDir dir;
  const auto file = dir.path / "Kavio.AppImage";
  test::write_file(file, "not executable");
  // Without any execute bit the kernel refuses to run the file, even for root, which gives the
  // "Permission denied" expected below.
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  FdGuard fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(fd.fd, 0);
  const auto result = launch_installer(file, fd.fd);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to start installer: Permission denied");
}

TEST(UpdateLaunch, RunsTheExitStepAfterTheDelay) {
  std::promise<std::chrono::steady_clock::time_point> ran;
  // Read before the step is scheduled, so the time measured cannot come out shorter than the real
  // delay.
  const auto start = std::chrono::steady_clock::now();
  run_after_delay(kExitDelay, [&ran] { ran.set_value(std::chrono::steady_clock::now()); });
  // Taking the future after scheduling is fine: the promise keeps a value that was set earlier.
  auto when = ran.get_future();
  // The 30 seconds only keep a lost step from hanging the test; the lower bound of 900 ms below is
  // the real check.
  ASSERT_EQ(when.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_GE(when.get() - start, std::chrono::milliseconds(900));
}

}  // namespace
}  // namespace kavio::update
