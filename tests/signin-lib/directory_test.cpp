#include "shared-signin/directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "support/scratch_dir.hpp"

namespace {

using namespace kavio::signin;
namespace fs = std::filesystem;

// Sets or unsets an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

fs::path fresh_dir(const std::string& name) {
  const fs::path dir = kavio::test::fresh_path(name);
  fs::create_directories(dir);
  return dir;
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// `dir` leads to `real`, which holds the marker 123, but is not a directory
// this user may trust: nothing reads the marker, writes it, or takes the
// lock there.
void expect_refused(const fs::path& dir, const fs::path& real) {
  write_file(real / "signed-out-at", "123\n");
  EXPECT_EQ(read_signed_out_at(dir), 0);
  bump_signed_out_at(dir);
  EXPECT_EQ(read_all(real / "signed-out-at"), "123\n");
  auto lock = acquire_device_lock(dir, std::chrono::milliseconds(0));
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(lock.error().text.empty());
  EXPECT_FALSE(fs::exists(real / "device.lock"));
}

TEST(SigninDirTrust, AnotherUsersDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  // Without XDG_RUNTIME_DIR the directory lies in the shared temporary
  // directory, where anyone can make it before us.
  const auto tmp = fresh_dir("foreign");
  ScopedEnv own("KAVIO_SIGNIN_DIR", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  ScopedEnv home("HOME", "/home/alice");
  const auto dir = signin_dir();
  ASSERT_EQ(dir, tmp / "kavio-signin-13a54afa");
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);  // nobody
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  expect_refused(dir, dir);
  EXPECT_EQ(mode_of(dir), 0777u) << "another user's directory was changed";
}

TEST(SigninDirTrust, LinkedDirectoryIsRefused) {
  const auto base = fresh_dir("linked");
  const auto real = base / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, base / "signin");
  expect_refused(base / "signin", real);
}

TEST(SigninDirTrust, OwnDirectoryOpenToOthersIsMadePrivate) {
  const std::pair<const char*, void (*)(const fs::path&)> operations[] = {
      {"read", [](const fs::path& dir) { (void)read_signed_out_at(dir); }},
      {"bump", [](const fs::path& dir) { bump_signed_out_at(dir); }},
      {"lock", [](const fs::path& dir) { (void)acquire_device_lock(dir, SIGNIN_LOCK_WAIT); }},
  };
  for (const auto& [name, operation] : operations) {
    const auto dir = fresh_dir(std::string("open-") + name);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    operation(dir);
    EXPECT_EQ(mode_of(dir), 0700u) << name;
  }
}

TEST(HomeHash, KnownValues) {
  EXPECT_EQ(home_hash(""), 0x84222325u);
  EXPECT_EQ(home_hash("/home/alice"), 0x13a54afau);
}

TEST(SigninDir, FromEnvironment) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
  {
    ScopedEnv own("KAVIO_SIGNIN_DIR", "/some/where/else");
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(signin_dir(), fs::path("/some/where/else"));
  }
  {
    ScopedEnv own("KAVIO_SIGNIN_DIR", "");  // empty: ignored
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(signin_dir(), fs::path("/run/user/1000/kavio-signin-13a54afa"));
  }
  {
    ScopedEnv own("KAVIO_SIGNIN_DIR", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(signin_dir(), fs::path("/run/user/1000/kavio-signin-84222325"));
  }
  {
    ScopedEnv own("KAVIO_SIGNIN_DIR", std::nullopt);
    ScopedEnv home("HOME", "/home/\xff");  // not Unicode: hashed as no bytes
    EXPECT_EQ(signin_dir(), fs::path("/run/user/1000/kavio-signin-84222325"));
  }
  {
    ScopedEnv own("KAVIO_SIGNIN_DIR", std::nullopt);
    ScopedEnv empty_runtime("XDG_RUNTIME_DIR", "");
    ScopedEnv tmpdir("TMPDIR", "/var/tmp");
    ScopedEnv home("HOME", "");
    EXPECT_EQ(signin_dir(), fs::path("/var/tmp/kavio-signin-84222325"));
  }
}

TEST(SignedOutAt, ParsesMarkerText) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {" 123\n", 123},
      {"+5", 5},
      {"-7", -7},
      {"12a", 0},
      {"+", 0},
      {"-", 0},
      {"abc", 0},
      {"", 0},
      {"\n", 0},
      {"1 2", 0},
      {"++5", 0},
      {"0x10", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"\xE3\x80\x80"
       "42\xC2\xA0",
       42},           // Unicode white space trimmed
      {"42\xff", 0},  // not UTF-8
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_signed_out_at(text), value) << text;
}

TEST(SignedOutAt, ReadsTheFileAndZeroWhenMissing) {
  const auto dir = fresh_dir("read");
  EXPECT_EQ(read_signed_out_at(dir), 0);
  write_file(dir / "signed-out-at", " 123\n");
  EXPECT_EQ(read_signed_out_at(dir), 123);
  EXPECT_EQ(read_signed_out_at(dir / "missing"), 0);
}

TEST(SignedOutAt, BumpRisesToNowOrByOne) {
  const auto dir = fresh_dir("bump") / "created" / "on-demand";
  bump_signed_out_at(dir);  // creates the directory
  const auto first = read_signed_out_at(dir);
  EXPECT_GE(first, now_unix_ms() - 60'000);

  write_file(dir / "signed-out-at", "500\n");
  const auto before = now_unix_ms();
  bump_signed_out_at(dir);
  EXPECT_GE(read_signed_out_at(dir), before);  // the clock is ahead of 501

  const std::int64_t future = now_unix_ms() + 86'400'000;
  write_file(dir / "signed-out-at", std::to_string(future) + "\n");
  bump_signed_out_at(dir);
  EXPECT_EQ(read_signed_out_at(dir), future + 1);  // the marker is ahead of the clock

  std::ifstream in(dir / "signed-out-at", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, std::to_string(future + 1) + "\n");
}

TEST(SignedOutAt, LinkedMarkerIsNeitherReadNorWrittenThrough) {
  const auto dir = fresh_dir("linked-marker");
  const auto target = fresh_dir("linked-marker-target") / "other-file";
  write_file(target, "777\n");
  fs::create_symlink(target, dir / "signed-out-at");
  EXPECT_EQ(read_signed_out_at(dir), 0);
  bump_signed_out_at(dir);
  EXPECT_EQ(read_all(target), "777\n");
  EXPECT_TRUE(fs::is_symlink(dir / "signed-out-at"));
}

TEST(NowUnixMs, RoundsDownAndClampsBeforeTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_ms_of(epoch), 0);
  EXPECT_EQ(unix_ms_of(epoch - seconds(5)), 0);
  EXPECT_EQ(unix_ms_of(epoch + nanoseconds(1'999'999)), 1);
  EXPECT_EQ(unix_ms_of(epoch + seconds(1'700'000'000) + milliseconds(123)), 1'700'000'000'123);
  const auto now = now_unix_ms();
  EXPECT_GT(now, 1'600'000'000'000);
}

TEST(SharedSigninEnabled, Switch) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},
      {"0", false},
      {" 0 ", false},
      {"\t0\n", false},
      {"00", true},
      {"false", true},
      {"", true},
      {"off", true},
      {"1", true},
      {"\xff"
       "0",
       true},
  };
  for (const auto& [value, enabled] : cases) {
    ScopedEnv env("KAVIO_SHARED_SIGNIN", value);
    EXPECT_EQ(shared_signin_enabled(), enabled) << value.value_or("(unset)");
  }
}

}  // namespace
