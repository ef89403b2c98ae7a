#include "common/child_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kavio {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path temp_dir(const std::string& name) {
  auto dir = fs::temp_directory_path() / ("kavio-proc-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(RunAndWait, CapturesStdoutAndExitStatus) {
  auto r = run_and_wait({"sh", "-c", "printf 'a\\0b\\n'; echo oops >&2; exit 3"},
                        {.in = Stream::kNull, .out = Stream::kCapture, .err = Stream::kCapture});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exit_status, 3);
  EXPECT_EQ(r->out, std::string("a\0b\n", 4));
}

TEST(RunAndWait, CapturesOutputLargerThanAPipeBuffer) {
  auto r = run_and_wait({"sh", "-c", "head -c 300000 /dev/zero"}, {.out = Stream::kCapture});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exit_status, 0);
  EXPECT_EQ(r->out.size(), 300000u);
}

TEST(RunAndWait, SignalEndGivesMinusOne) {
  auto r = run_and_wait({"sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exit_status, -1);
}

TEST(RunAndWait, PassesArgumentsUnchanged) {
  auto r =
      run_and_wait({"printf", "[%s]", "", "-C", "a b", "--", "x\ny"}, {.out = Stream::kCapture});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "[][-C][a b][--][x\ny]");
}

TEST(RunAndWait, StartFailuresCarryTheSystemText) {
  auto missing = run_and_wait({"kavio-no-such-program-here"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");

  auto by_path = run_and_wait({"/nonexistent/dir/prog"});
  ASSERT_FALSE(by_path.has_value());
  EXPECT_EQ(by_path.error(), "No such file or directory");

  auto dir = temp_dir("noexec");
  std::ofstream(dir / "plain") << "#!/bin/sh\n";
  fs::permissions(dir / "plain", fs::perms::owner_read | fs::perms::owner_write);
  auto not_executable = run_and_wait({(dir / "plain").string()});
  ASSERT_FALSE(not_executable.has_value());
  EXPECT_EQ(not_executable.error(), "Permission denied");
  fs::remove_all(dir);

  EXPECT_FALSE(run_and_wait({}).has_value());
  // An argument with a NUL would reach the program cut short: not started.
  auto with_nul = run_and_wait({"printf", std::string("a\0b", 3)});
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error(), "an argument holds a NUL character");
}

TEST(RunAndWait, NullStreamsPointAtTheNullDevice) {
  auto r = run_and_wait({"sh", "-c", "readlink /proc/$$/fd/0 /proc/$$/fd/2"},
                        {.in = Stream::kNull, .out = Stream::kCapture, .err = Stream::kNull});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, "/dev/null\n/dev/null\n");

  auto in =
      run_and_wait({"sh", "-c", "cat | wc -c"}, {.in = Stream::kNull, .out = Stream::kCapture});
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(std::stoi(in->out), 0);
}

TEST(RunAndWait, InheritedStreamsAreOurs) {
  auto ours = std::filesystem::read_symlink("/proc/self/fd/2");
  auto r = run_and_wait({"sh", "-c", "readlink /proc/$$/fd/2"}, {.out = Stream::kCapture});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->out, ours.string() + "\n");
}

TEST(RunAndWait, DescriptorsOfThisProcessAreNotInherited) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
  auto r = run_and_wait({"sh", "-c", "ls /proc/self/fd | wc -l"}, {.out = Stream::kCapture});
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(r.has_value());
  // 0, 1, 2 and the descriptor ls itself opens on /proc/self/fd.
  EXPECT_EQ(std::stoi(r->out), 4);
}

TEST(SpawnDetached, RunsWithoutWaitingAndLeavesNoZombie) {
  auto dir = temp_dir("detached");
  auto marker = dir / "done";
  auto r = spawn_detached({"sh", "-c", "sleep 0.2; echo ok > \"$0\"", marker.string()},
                          {.out = Stream::kNull, .err = Stream::kNull});
  ASSERT_TRUE(r.has_value()) << r.error();
  // Not waited for: the marker does not exist yet.
  EXPECT_FALSE(fs::exists(marker));

  for (int i = 0; i < 100 && slurp(marker) != "ok\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slurp(marker), "ok\n");

  // Once it ended it is collected: no child of ours is left to wait for.
  bool reaped = false;
  for (int i = 0; i < 100 && !reaped; ++i) {
    reaped = ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reaped);
  fs::remove_all(dir);
}

TEST(SpawnDetached, StartFailureCarriesTheSystemText) {
  auto r = spawn_detached({"kavio-no-such-program-here", "x"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(SpawnDetached, LooksUpTheProgramInPath) {
  auto dir = temp_dir("path");
  auto prog = dir / "kavio-fake-tool";
  {
    std::ofstream f(prog);
    f << "#!/bin/sh\nprintf '%s' \"$*\" > \"$(dirname \"$0\")/args\"\n";
  }
  fs::permissions(prog, fs::perms::owner_all);
  std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  auto r = spawn_detached({"kavio-fake-tool", "one", "two"});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(r.has_value()) << r.error();
  for (int i = 0; i < 100 && slurp(dir / "args").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slurp(dir / "args"), "one two");
  fs::remove_all(dir);
}

TEST(CurrentExecutablePath, IsThisTestProgram) {
  auto p = current_executable_path();
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_TRUE(fs::path(*p).is_absolute());
  EXPECT_TRUE(fs::equivalent(*p, "/proc/self/exe"));
  EXPECT_EQ(fs::path(*p).filename(), "common_child_process_test");
}

}  // namespace
}  // namespace kavio
