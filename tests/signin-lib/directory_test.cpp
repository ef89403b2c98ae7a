/*
 * Checks the directory that holds the sign-out marker signed-out-at and the lock device.lock.
 * signin_dir takes the place from KAVIO_SIGNIN_DIR, else from XDG_RUNTIME_DIR, else from the
 * temporary directory, and the marker and lock functions work on the path it returns. Their
 * strictness depends on that origin: a directory in the temporary directory must be the user's own
 * and is made private, while one named by the environment is used as it is. Tests that depend on
 * TMPDIR run in a fresh process, because the temporary directory is fixed at its first use.
 */
#include "shared-signin/directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "signin-lib/fallback_dir.hpp"
#include "signin-lib/fresh_process.hpp"
#include "support/no_hang.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace kavio::signin;
using kavio::test::alice_fallback;
using kavio::test::fresh_tmpdir;
namespace fs = std::filesystem;

// Sets or unsets an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  // Stores the name as a pointer, so it must outlive the object; the tests pass literals. A value
  // of nullopt unsets the variable, which is not the same as setting it to an empty string.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because setenv may invalidate the text that
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Objects in one scope are destroyed in reverse order, so nested changes to one variable unwind
  // to the first value.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty when the variable was not set, so that the destructor unsets it again.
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

// Reports a link's own mode, not that of its target, and gives 0 for a path that does not exist.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // The mask keeps the sticky bit as well as the permissions, which the 01777 directory needs.
  return st.st_mode & 07777;
}

// `dir` leads to `real`, which holds the marker 123, but is not a directory
// this user may trust: nothing reads the marker, writes it, or takes the
// lock there, and the lock's failure says why.
void expect_refused(const fs::path& dir, const fs::path& real, std::string_view why) {
  write_file(real / "signed-out-at", "123\n");
  EXPECT_EQ(read_signed_out_at(dir), 0);
  // The bump returns no result, so a refusal shows in the unchanged file.
  bump_signed_out_at(dir);
  EXPECT_EQ(read_all(real / "signed-out-at"), "123\n");
  // With no waiting time, the refusal has to come from the directory check and not from a timeout.
  auto lock = acquire_device_lock(dir, std::chrono::milliseconds(0));
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_NE(lock.error().text.find(dir.string()), std::string::npos) << lock.error().text;
  EXPECT_NE(lock.error().text.find(why), std::string::npos) << lock.error().text;
  // Looks in the real directory, so a lock file made through a link would be found.
  EXPECT_FALSE(fs::exists(real / "device.lock"));
}

// `dir` leads to `real` and is used as it is: the marker is read and written
// there, the lock is taken there, and the directory's mode is left alone.
void expect_used_as_given(const fs::path& dir, const fs::path& real) {
  const unsigned mode = mode_of(real);
  write_file(real / "signed-out-at", "123\n");
  EXPECT_EQ(read_signed_out_at(dir), 123);
  // A marker one day ahead of the clock makes the result exact: the bump gives the old value plus
  // one. With an older marker the result would depend on the current time.
  const std::int64_t future = now_unix_ms() + 86'400'000;
  write_file(real / "signed-out-at", std::to_string(future) + "\n");
  bump_signed_out_at(dir);
  EXPECT_EQ(read_all(real / "signed-out-at"), std::to_string(future + 1) + "\n");
  {
    // The returned object holds the lock; leaving the block releases it and removes device.lock,
    // as the check after it shows.
    auto lock = acquire_device_lock(dir, std::chrono::milliseconds(0));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_TRUE(fs::exists(real / "device.lock"));
  }
  EXPECT_FALSE(fs::exists(real / "device.lock"));
  EXPECT_EQ(mode_of(real), mode) << "a named directory was changed";
}

TEST(SigninDirFallback, AnotherUsersDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  // Without XDG_RUNTIME_DIR the directory lies in the shared temporary
  // directory, where anyone can make it before us.
  if (!kavio::test::in_fresh_process({{"TMPDIR", fresh_tmpdir("foreign")}})) return;
  const auto dir = alice_fallback();
  // If signin_dir chose another path, the checks below would say nothing about the fallback, so
  // the test stops here.
  ASSERT_EQ(signin_dir(), dir);
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);  // nobody
  // The mode is set again because mkdir applies the umask to the mode it is given.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  expect_refused(dir, dir, "belongs to another user");
  EXPECT_EQ(mode_of(dir), 0777u) << "another user's directory was changed";
}

TEST(SigninDirFallback, LinkedDirectoryIsRefused) {
  if (!kavio::test::in_fresh_process({{"TMPDIR", fresh_tmpdir("linked")}})) return;
  const auto dir = alice_fallback();
  ASSERT_EQ(signin_dir(), dir);
  // The target belongs to the same user, so the link itself is the sole reason for the refusal.
  const auto real = dir.parent_path() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, dir);
  expect_refused(dir, real, "is a symbolic link");
}

TEST(SigninDirFallback, OwnDirectoryOpenToOthersIsMadePrivate) {
  if (!kavio::test::in_fresh_process({{"TMPDIR", fresh_tmpdir("open")}})) return;
  const auto dir = alice_fallback();
  ASSERT_EQ(signin_dir(), dir);
  // Whichever operation a process calls first has to tighten the directory, so the three are tried
  // one by one.
  const std::pair<const char*, void (*)(const fs::path&)> operations[] = {
      {"read", [](const fs::path& d) { (void)read_signed_out_at(d); }},
      {"bump", [](const fs::path& d) { bump_signed_out_at(d); }},
      {"lock", [](const fs::path& d) { (void)acquire_device_lock(d, SIGNIN_LOCK_WAIT); }},
  };
  for (const auto& [name, operation] : operations) {
    fs::create_directories(dir);
    // Opens the directory again for this round, since the previous operation left it at 0700.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    operation(dir);
    EXPECT_EQ(mode_of(dir), 0700u) << name;
  }
}

// What another user may have put into the fallback directory while it was
// open to them, at the marker's name, each with a pinned value where it can
// hold one: nothing blocks, the value is never read, and the next sign-out
// (under the lock) replaces the entry with a marker of this user's own.
TEST(SigninDirFallback, EntriesPutInWhileItWasOpenAreNeverUsed) {
  if (!kavio::test::in_fresh_process({{"TMPDIR", fresh_tmpdir("planted")}})) return;
  const auto dir = alice_fallback();
  // Lies beside the fallback directory, so it can be the target of links and shows whether
  // something was written through them.
  const auto outside = dir.parent_path() / "outside";
  // The largest value a marker can hold. If it were read, the first check would see a number other
  // than 0, and a bump would have no higher value to go to.
  const std::string pinned = "9223372036854775807\n";
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path& marker)> plant;
  };
  // Mode 0666 lets everyone read and write, so permissions give no reason to refuse the file; its
  // owner does.
  const auto foreign_file = [&](const fs::path& path) {
    write_file(path, pinned);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  };
  const std::vector<Case> cases = {
      {"a FIFO", false, [](const fs::path& m) { ASSERT_EQ(::mkfifo(m.c_str(), 0666), 0); }},
      {"a FIFO someone holds open for reading", false,
       [](const fs::path& m) {
         // Opening a FIFO for writing without blocking fails while it has no reader. The reader
         // opened here removes that failure, so the FIFO has to be recognised by its type.
         ASSERT_EQ(::mkfifo(m.c_str(), 0666), 0);
         (void)::open(m.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // kept open to the end
       }},
      {"a link to a file", false,
       [&](const fs::path& m) {
         write_file(outside, pinned);
         fs::create_symlink(outside, m);
       }},
      {"another user's file", true, [&](const fs::path& m) { foreign_file(m); }},
      {"a hard link to another user's file", true,
       [&](const fs::path& m) {
         foreign_file(outside);
         fs::create_hard_link(outside, m);
       }},
      {"a hard link to a file of ours", false,
       [&](const fs::path& m) {
         // Type and owner are right in this case, and the link count of 2 gives the entry away.
         // Writing in place would change the outside file too.
         write_file(outside, pinned);
         fs::create_hard_link(outside, m);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Moves on instead of skipping the test, so the cases that need no root still run.
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::create_directories(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const auto marker = dir / "signed-out-at";
    c.plant(marker);
    const auto before = now_unix_ms();
    kavio::test::expect_returns([&] {
      // Read while the planted entry is still there: it counts as no marker.
      EXPECT_EQ(read_signed_out_at(dir), 0);
      auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
      ASSERT_TRUE(lock) << lock.error().text;
      // Runs while the lock is held, which is the condition for replacing the entry.
      bump_signed_out_at(dir);
    });
    // A failed ASSERT inside the lambda leaves just the lambda, so the test has to stop here
    // itself.
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(mode_of(dir), 0700u);
    // The marker must now be a new regular file with this user as owner and a single name. lstat
    // is used so that a link left in place is not mistaken for its target.
    struct stat st {};
    ASSERT_EQ(::lstat(marker.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    const auto value = read_signed_out_at(dir);
    EXPECT_GE(value, before);
    // Ten minutes of room for a slow run; a value taken from the planted entry would lie far
    // beyond.
    EXPECT_LT(value, before + 600'000);
    EXPECT_EQ(read_all(marker), std::to_string(value) + "\n");
    if (fs::exists(outside)) {
      EXPECT_EQ(read_all(outside), pinned) << "written through";
    }
    fs::remove_all(dir);
    // Removing the directory deletes a link or one of two names, not the outside file, which would
    // otherwise carry over into the next case.
    fs::remove(outside);
  }
}

// A FIFO at the marker's name in a directory the environment names is not
// the fallback, and stays as it is, but no call blocks on it either.
TEST(SigninDirNamed, AFifoMarkerNeitherBlocksNorIsReplaced) {
  const auto dir = fresh_dir("named-fifo");
  ScopedEnv own("KAVIO_SIGNIN_DIR", dir.string());
  ASSERT_EQ(::mkfifo((dir / "signed-out-at").c_str(), 0600), 0);
  kavio::test::expect_returns([&] {
    // Going through signin_dir makes the environment variable the source of the path, which is
    // what sets this case apart from the fallback.
    EXPECT_EQ(read_signed_out_at(signin_dir()), 0);
    bump_signed_out_at(signin_dir());
  });
  if (::testing::Test::HasFatalFailure()) return;
  // The status is taken without following links, so the entry itself must still be the FIFO.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "signed-out-at")));
}

TEST(SigninDirNamed, LinksOpenAndForeignDirectoriesAreUsedAsGiven) {
  const auto base = fresh_dir("named");
  const auto linked_real = base / "linked-real";
  fs::create_directories(linked_real);
  fs::create_directory_symlink(linked_real, base / "link");
  const auto open = base / "open";
  fs::create_directories(open);
  // Set explicitly because the umask limits the mode of a newly created directory.
  ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
  const auto runtime_real = base / "runtime-real";
  fs::create_directories(runtime_real);
  const auto runtime = base / "runtime";
  fs::create_directories(runtime);
  // The suffix is the hash of /home/alice, the HOME set below, so signin_dir arrives at exactly
  // this link.
  fs::create_directory_symlink(runtime_real, runtime / "kavio-signin-13a54afa");

  struct Case {
    const char* what;
    // With nullopt the variable is unset, and signin_dir goes on to XDG_RUNTIME_DIR.
    std::optional<std::string> signin_dir_env;
    fs::path real;
  };
  std::vector<Case> cases = {
      {"KAVIO_SIGNIN_DIR naming a link to a directory", (base / "link").string(), linked_real},
      {"KAVIO_SIGNIN_DIR naming a 1777 directory", open.string(), open},
      {"a link under XDG_RUNTIME_DIR", std::nullopt, runtime_real},
  };
  // Giving a directory to another user takes root, so this case is added just then and the others
  // run regardless.
  if (::geteuid() == 0) {
    const auto foreign = base / "foreign";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);  // nobody
    cases.push_back(
        {"KAVIO_SIGNIN_DIR naming another user's directory", foreign.string(), foreign});
  }
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
  ScopedEnv home("HOME", "/home/alice");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one round, so a case does not inherit the directory of the one before.
    ScopedEnv own("KAVIO_SIGNIN_DIR", c.signin_dir_env);
    expect_used_as_given(signin_dir(), c.real);
  }
  EXPECT_EQ(mode_of(open), 01777u);
}

TEST(SigninDirNamed, MissingDirectoryIsCreatedPrivate) {
  const auto dir = fresh_dir("missing") / "a" / "b";
  ScopedEnv own("KAVIO_SIGNIN_DIR", dir.string());
  // The lock is a temporary and is released at the end of the statement, but the directories made
  // for it remain.
  ASSERT_TRUE(acquire_device_lock(signin_dir(), SIGNIN_LOCK_WAIT));
  EXPECT_EQ(mode_of(dir), 0700u);
  // The parent was missing too, and it gets the same private mode as the directory itself.
  EXPECT_EQ(mode_of(dir.parent_path()), 0700u);
}

TEST(SigninDirNamed, UnusableDirectoryIsAnIoFailureThatSaysWhy) {
  const auto base = fresh_dir("unusable");
  write_file(base / "file", "x");
  // A regular file stands where the directory should be, so the failure is an Io error with the
  // path and the system's reason, not a wait for the lock.
  auto lock = acquire_device_lock(base / "file", std::chrono::milliseconds(0));
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_EQ(lock.error().text,
            "cannot create sign-in directory " + (base / "file").string() + ": Not a directory");
}

TEST(HomeHash, KnownValues) {
  // Both values reappear as directory suffixes in the tests below. A change to the hash would move
  // the directory, and programs using the old and new values would no longer share marker and
  // lock.
  EXPECT_EQ(home_hash(""), 0x84222325u);
  EXPECT_EQ(home_hash("/home/alice"), 0x13a54afau);
}

TEST(SigninDir, FromEnvironment) {
  // Stays set in all four blocks, so the first one shows that KAVIO_SIGNIN_DIR goes before it.
  // That path is used whole, without a hashed name added.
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
    // An unset HOME is hashed as the empty string, hence the suffix 84222325.
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(signin_dir(), fs::path("/run/user/1000/kavio-signin-84222325"));
  }
  {
    ScopedEnv own("KAVIO_SIGNIN_DIR", std::nullopt);
    ScopedEnv home("HOME", "/home/\xff");  // not Unicode: hashed as no bytes
    EXPECT_EQ(signin_dir(), fs::path("/run/user/1000/kavio-signin-84222325"));
  }
}

// The temporary directory is TMPDIR when set and non-empty, else /tmp; TMP,
// TEMP and TEMPDIR play no part. Each case in a process of its own, since the
// temporary directory is fixed at its first use.
TEST(SigninDir, FallbackTemporaryDirectoryIsTmpdirElseTmp) {
  // XDG_RUNTIME_DIR is set but empty, which counts as not set. The last three variables name
  // /var/tmp, so using one of them would show in the result.
  const kavio::test::EnvChanges base = {{"KAVIO_SIGNIN_DIR", std::nullopt},
                                        {"XDG_RUNTIME_DIR", ""},
                                        {"HOME", ""},
                                        {"TMP", "/var/tmp"},
                                        {"TEMP", "/var/tmp"},
                                        {"TEMPDIR", "/var/tmp"}};
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"/var/lib/x", "/var/lib/x/kavio-signin-84222325"},
      {std::nullopt, "/tmp/kavio-signin-84222325"},
      {"", "/tmp/kavio-signin-84222325"},
  };
  // The test starts itself again for each row, with the expected path in this variable. Its
  // presence marks the child, which makes the comparison and returns before the loop that would
  // start more processes.
  if (const char* expected = std::getenv("KAVIO_EXPECTED_SIGNIN_DIR")) {
    if (!kavio::test::in_fresh_process({})) return;
    EXPECT_EQ(signin_dir(), fs::path(expected));
    return;
  }
  for (const auto& [tmpdir, expected] : cases) {
    // A copy for each row, so the TMPDIR of one case does not reach the next.
    auto env = base;
    env.emplace_back("TMPDIR", tmpdir);
    env.emplace_back("KAVIO_EXPECTED_SIGNIN_DIR", expected);
    (void)kavio::test::in_fresh_process(env);
  }
}

TEST(SignedOutAt, ParsesMarkerText) {
  // After trimming, the text must be digits with at most one sign in front; anything else gives 0,
  // the same as no marker. A number outside 64 bits, such as 9223372036854775808, also gives 0 and
  // is not cut to the limit.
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
  // A missing directory reads like a missing file.
  EXPECT_EQ(read_signed_out_at(dir / "missing"), 0);
}

TEST(SignedOutAt, BumpRisesToNowOrByOne) {
  const auto dir = fresh_dir("bump") / "created" / "on-demand";
  bump_signed_out_at(dir);  // creates the directory
  const auto first = read_signed_out_at(dir);
  // A minute of room, in case the clock is set back a little during the test.
  EXPECT_GE(first, now_unix_ms() - 60'000);

  write_file(dir / "signed-out-at", "500\n");
  const auto before = now_unix_ms();
  bump_signed_out_at(dir);
  EXPECT_GE(read_signed_out_at(dir), before);  // the clock is ahead of 501

  const std::int64_t future = now_unix_ms() + 86'400'000;
  write_file(dir / "signed-out-at", std::to_string(future) + "\n");
  bump_signed_out_at(dir);
  EXPECT_EQ(read_signed_out_at(dir), future + 1);  // the marker is ahead of the clock

  // Compares the raw bytes, because reading the marker trims white space and would not notice a
  // missing newline.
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
  // The directory was passed by name and is not the fallback, so the link stays, whereas the
  // fallback replaces such an entry with a new file.
  EXPECT_TRUE(fs::is_symlink(dir / "signed-out-at"));
}

TEST(NowUnixMs, RoundsDownAndClampsBeforeTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_ms_of(epoch), 0);
  // Times before the epoch give 0, not a negative number.
  EXPECT_EQ(unix_ms_of(epoch - seconds(5)), 0);
  // This is 1.999999 ms, and the fraction is dropped, not rounded up to 2.
  EXPECT_EQ(unix_ms_of(epoch + nanoseconds(1'999'999)), 1);
  EXPECT_EQ(unix_ms_of(epoch + seconds(1'700'000'000) + milliseconds(123)), 1'700'000'000'123);
  const auto now = now_unix_ms();
  // The bound also catches a wrong unit, since a count in seconds would be about a thousand times
  // smaller.
  EXPECT_GT(now, 1'600'000'000'000);
}

TEST(SharedSigninEnabled, Switch) {
  // Sharing is on unless the value, with white space trimmed, is exactly 0. "00", "false" and
  // "off" leave it on, and so does a value that is not UTF-8, even if it ends in 0.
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
