/*
 * Exercises the device lock, a device.lock file that carries its holder's process id, first within
 * one process and then between forked ones. Whether a lock is stale depends on the file's last
 * write time, so the tests shift that time instead of waiting. Stale files are removed by identity
 * (device, inode, write time), which keeps a late waiter from deleting a newer holder's file.
 * Forked children report through a pipe or their exit code, and the parent reaps them. The
 * fallback directory case runs in a process of its own, since it needs its own TMPDIR from the
 * start.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/directory.hpp"
#include "signin-lib/fallback_dir.hpp"
#include "signin-lib/fresh_process.hpp"
#include "support/no_hang.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace kavio::signin;
using namespace std::chrono;
namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  return kavio::test::fresh_path(name);
}

// Moves the file's last write time by `delta` from now.
void set_mtime_from_now(const fs::path& path, nanoseconds delta) {
  const auto t = system_clock::now().time_since_epoch() + delta;
  // Splits the time into whole seconds and the nanoseconds left over: 100.3 s with a delta of -21
  // s is 79.3 s, stored as 79 and 300000000.
  const auto secs = duration_cast<seconds>(t);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secs.count());
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((t - secs).count());
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One `now` serves every check, so the limit is tested exactly: an age of 20 s is still live, and
// 100 ns more is stale. Times in the future are never stale, however far off.
TEST(LockIsStale, StrictlyOlderThanTwentySeconds) {
  const auto now = system_clock::now();
  EXPECT_FALSE(lock_is_stale(now, now));
  EXPECT_FALSE(lock_is_stale(now - seconds(20), now));
  EXPECT_TRUE(lock_is_stale(now - seconds(20) - nanoseconds(100), now));
  EXPECT_TRUE(lock_is_stale(now - hours(1), now));
  EXPECT_FALSE(lock_is_stale(now + seconds(1), now));
  EXPECT_FALSE(lock_is_stale(now + hours(24 * 365), now));
}

TEST(DeviceLock, CreatesTheFileWithThePidAndRemovesItOnScopeExit) {
  // The "nested" level does not exist yet, so taking the lock has to create the directory as well.
  const auto dir = fresh_dir("basic") / "nested";
  const auto path = dir / "device.lock";
  {
    // The inner scope ends the guard's life, so the check after it shows that the destructor
    // removes the file.
    auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), path);
    EXPECT_EQ(read_all(path), std::to_string(::getpid()) + "\n");
    // A second caller in the same process is excluded too.
    auto second = acquire_device_lock(dir, milliseconds(100));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LockError::Kind::Busy);
  }
  EXPECT_FALSE(fs::exists(path));
  // With no time to wait, this succeeds only if the file is really gone; a leftover would be far
  // too new to count as stale.
  auto again = acquire_device_lock(dir, milliseconds(0));
  ASSERT_TRUE(again);
  release_device_lock(*again);
  EXPECT_FALSE(again->held());
  EXPECT_FALSE(fs::exists(path));
}

TEST(DeviceLock, StaleFileIsTakenFreshAndFutureFilesAreNot) {
  const auto dir = fresh_dir("stale");
  fs::create_directories(dir);
  const auto path = dir / "device.lock";
  std::ofstream(path) << "99999\n";

  // At 19 s the file stays under the 20 s limit even after the 50 ms wait, so the caller must time
  // out.
  set_mtime_from_now(path, -seconds(19));
  EXPECT_FALSE(acquire_device_lock(dir, milliseconds(50)));
  set_mtime_from_now(path, seconds(3600));
  EXPECT_FALSE(acquire_device_lock(dir, milliseconds(50)));

  set_mtime_from_now(path, -seconds(21));
  const auto start = steady_clock::now();
  // Taking over a stale file must not use up the caller's wait, so a wait of zero has to be
  // enough.
  auto lock = acquire_device_lock(dir, milliseconds(0));  // no wait needed
  ASSERT_TRUE(lock);
  EXPECT_LT(steady_clock::now() - start, milliseconds(500));
  EXPECT_EQ(read_all(path), std::to_string(::getpid()) + "\n");
}

// In the fallback directory in the temporary directory, a device.lock that
// no holder of this user made (another user's file, a FIFO, a directory),
// put there while the directory was open, is removed at once, even with a
// last write time in 2100; a lock file of this user's own keeps the rule
// that a future time is never stale.
TEST(DeviceLockFallback, ALockFileOfSomeoneElseIsRemovedAtOnce) {
  // The process started by the test runner stops here once the child has passed; only the child,
  // with the new TMPDIR, goes on.
  if (!kavio::test::in_fresh_process({{"TMPDIR", kavio::test::fresh_tmpdir("foreign-lock")}}))
    return;
  const auto dir = kavio::test::alice_fallback();
  const auto path = dir / "device.lock";
  const auto in_2100 = [&] {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 4'102'444'800;  // 2100-01-01
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // AT_SYMLINK_NOFOLLOW stamps the entry at the path itself. With a time in 2100 the age rule
    // cannot explain a removal, so only the check of whose file it is can.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void()> plant;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"another user's file", true,
       [&] {
         std::ofstream(path) << "1\n";
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       true},
      {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }, true},
      {"a directory", false, [&] { fs::create_directory(path); }, true},
      {"a lock file of this user's own", false, [&] { std::ofstream(path) << "1\n"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a file to another user needs root, so without it this case is passed over before
    // anything is planted.
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::create_directories(dir);
    // chmod is not subject to the umask, so the directory really is open to all users, the state
    // in which someone else could have put the entry there.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    c.plant();
    in_2100();
    // Opening a FIFO can block for as long as nobody has its other end open, so the attempt runs
    // under a guard against hanging.
    kavio::test::expect_returns([&] {
      auto lock = acquire_device_lock(dir, milliseconds(200));
      if (!c.removed) {
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
        return;
      }
      ASSERT_TRUE(lock) << lock.error().text;
      // symlink_status does not follow links, so the new lock itself must be a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
      EXPECT_EQ(read_all(path), std::to_string(::getpid()) + "\n");
    });
    // A fatal assertion inside a lambda leaves only that lambda, so the loop has to stop the test
    // itself.
    if (::testing::Test::HasFatalFailure()) return;
    fs::remove_all(dir);
  }
}

TEST(DeviceLock, OvertakenHolderLeavesTheNewerHoldersFile) {
  const auto dir = fresh_dir("overtaken");
  const auto path = dir / "device.lock";
  auto old_holder = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(old_holder);
  // 25 s is past the 20 s limit, so the next caller may take the lock although the first guard
  // still believes it holds it.
  set_mtime_from_now(path, -seconds(25));  // the old holder worked too long

  auto new_holder = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(new_holder);
  // Both guards name the same path, so release has to tell whose file is there now; removing by
  // path alone would let a third caller in beside the new holder.
  release_device_lock(*old_holder);
  EXPECT_TRUE(fs::exists(path)) << "the newer holder's lock was removed";
  EXPECT_FALSE(acquire_device_lock(dir, milliseconds(50)));

  release_device_lock(*new_holder);
  EXPECT_FALSE(fs::exists(path));
}

// Gives a default identity when nothing is at the path. The write time is one count of
// nanoseconds: 5 s and 7 ns become 5000000007.
LockFileId id_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The order is that of the directory iterator, so callers compare only lists of at most one name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

TEST(RemoveStaleLock, RemovesOnlyTheFileJudgedStale) {
  struct Case {
    const char* name;
    // Turns the identity of the file now present into the one the caller claims to have judged
    // stale.
    LockFileId (*judged)(const LockFileId& present);
    bool removed;
  };
  const Case cases[] = {
      {"the file judged", [](const LockFileId& id) { return id; }, true},
      {"another file",
       [](const LockFileId& id) {
         return LockFileId{id.dev, id.ino + 1, id.mtime_ns};
       },
       false},
      // A new file can get the inode number of the removed one.
      {"same inode, newer write",
       [](const LockFileId& id) {
         // A write time 21 s earlier stands for an old file whose inode number the present one has
         // reused; the inode alone would match.
         return LockFileId{id.dev, id.ino, id.mtime_ns - 21'000'000'000};
       },
       false},
  };
  for (const auto& c : cases) {
    const auto dir = fresh_dir(std::string("remove-stale-") + c.name);
    fs::create_directories(dir);
    const auto path = dir / "device.lock";
    std::ofstream(path) << "4242\n";
    const LockFileId present = id_of(path);
    // True is expected even where the file stays: it means the caller may try again, not that
    // something was removed.
    EXPECT_TRUE(remove_stale_lock(dir, c.judged(present))) << c.name;
    if (c.removed) {
      EXPECT_TRUE(names_in(dir).empty()) << c.name;
    } else {
      // Listing the whole directory also catches a file left behind under another name, which a
      // check of device.lock alone would miss.
      EXPECT_EQ(names_in(dir), std::vector<std::string>{"device.lock"}) << c.name;
      EXPECT_EQ(id_of(path).ino, present.ino) << c.name;
      EXPECT_EQ(id_of(path).mtime_ns, present.mtime_ns) << c.name;
      EXPECT_EQ(read_all(path), "4242\n") << c.name;
    }
  }
  const auto empty = fresh_dir("remove-stale-gone");
  fs::create_directories(empty);
  EXPECT_TRUE(remove_stale_lock(empty, {})) << "already gone: try again at once";
  EXPECT_TRUE(names_in(empty).empty());
}

// Replays the race step by step in one thread: both waiters judge the same old file, but the
// second acts only after the first has removed it and taken the lock.
TEST(DeviceLock, TwoWaitersOnOneStaleFileLeaveOneHolder) {
  const auto dir = fresh_dir("two-waiters");
  fs::create_directories(dir);
  const auto path = dir / "device.lock";
  std::ofstream(path) << "99999\n";
  set_mtime_from_now(path, -seconds(21));
  const LockFileId judged = id_of(path);  // both waiters judge this file stale

  ASSERT_TRUE(remove_stale_lock(dir, judged));             // the first removes it...
  auto first = acquire_device_lock(dir, milliseconds(0));  // ...and takes the lock
  ASSERT_TRUE(first);
  const LockFileId taken = id_of(path);

  // The identity judged earlier no longer fits the file at the path, so this call must leave it
  // alone.
  EXPECT_TRUE(remove_stale_lock(dir, judged));  // the second comes late
  ASSERT_TRUE(fs::exists(path)) << "the first holder's fresh lock was removed";
  EXPECT_EQ(id_of(path).ino, taken.ino);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"device.lock"});
  auto second = acquire_device_lock(dir, milliseconds(50));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockError::Kind::Busy);

  release_device_lock(*first);
  EXPECT_FALSE(fs::exists(path));
}

TEST(DeviceLock, IoErrorWhenTheDirectoryCannotBeCreated) {
  const auto base = fresh_dir("io");
  fs::create_directories(base);
  std::ofstream(base / "file") << "x";
  // A regular file stands where a parent directory is needed, so creating "sub" fails even for
  // root.
  auto lock = acquire_device_lock(base / "file" / "sub", SIGNIN_LOCK_WAIT);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(lock.error().text.empty());
}

TEST(DeviceLock, MovedGuardReleasesOnce) {
  const auto dir = fresh_dir("move");
  auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(lock);
  DeviceLock moved = std::move(*lock);
  // The moved-from guard is read on purpose: if it still counted as held, both destructors would
  // try to release the same lock.
  EXPECT_FALSE(lock->held());
  EXPECT_TRUE(moved.held());
  EXPECT_TRUE(fs::exists(dir / "device.lock"));
  release_device_lock(moved);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// --- across processes -------------------------------------------------------

pid_t fork_or_die() {
  const pid_t pid = ::fork();
  // A pid of -1 must not get further, since kill would take it to mean every process it may
  // signal.
  if (pid < 0) std::abort();
  return pid;
}

// A child process that takes the lock, tells whether it got it, then waits
// (until killed, or `hold` before it exits). Returns its pid, or -1 when the
// child did not get the lock.
pid_t fork_lock_holder(const fs::path& dir, std::optional<milliseconds> hold) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = fork_or_die();
  if (pid == 0) {
    ::close(ready[0]);
    auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
    const char c = lock ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    // A child that failed to get the lock waits here too; the parent kills it after reading 'n'.
    if (!hold)
      for (;;) ::pause();
    // The _exit that follows runs no destructors, so a holder that ends by itself also leaves
    // device.lock behind.
    std::this_thread::sleep_for(*hold);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  // The parent has closed its own write end, so if the child dies before writing, read returns 0
  // instead of blocking, and that counts as no lock.
  const bool got = ::read(ready[0], &c, 1) == 1 && c == 'y';
  ::close(ready[0]);
  if (got) return pid;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Folds both endings into one number as shells do: exit code 3 gives 3, death by SIGKILL (9) gives
// 137. It also reaps the child.
int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DeviceLockProcesses, SixteenWritersLoseNoUpdate) {
  const auto dir = fresh_dir("counter");
  fs::create_directories(dir);
  const auto counter = dir / "counter";
  std::ofstream(counter) << 0;
  constexpr int kProcesses = 16;
  constexpr int kCycles = 200;

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork_or_die();
    if (pid == 0) {
      for (int i = 0; i < kCycles; ++i) {
        // Sixteen processes compete for 200 turns each, so the wait is far longer than the usual
        // one; exit codes 2, 3 and 4 tell a failed lock, read and write apart.
        auto lock = acquire_device_lock(dir, seconds(120));
        if (!lock) ::_exit(2);
        long value = 0;
        {
          std::ifstream in(counter);
          if (!(in >> value)) ::_exit(3);
        }
        {
          std::ofstream out(counter, std::ios::trunc);
          out << value + 1;
          // Flushing before the check brings a write error to light while the lock is still held.
          out.flush();
          if (!out) ::_exit(4);
        }
        release_device_lock(*lock);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) EXPECT_EQ(wait_exit(pid), 0);
  long total = -1;
  std::ifstream(counter) >> total;
  // 16 times 200 is 3200; two processes reading the same value would leave the total short.
  EXPECT_EQ(total, kProcesses * kCycles);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// The process id is written in full only when the file system lets it: a
// holder whose write stopped short (here at a file size limit) or failed
// still holds the lock, and still removes its file on release.
TEST(DeviceLockProcesses, ShortOrFailedPidWriteIsStillReleased) {
  for (const rlim_t limit : {rlim_t{0}, rlim_t{2}}) {
    const auto dir = fresh_dir("short-write-" + std::to_string(limit));
    const auto path = dir / "device.lock";
    const pid_t pid = fork_or_die();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // The limit binds only this child. With SIGXFSZ ignored, a write beyond it fails or stops
      // short instead of killing the process.
      const struct rlimit size { limit, limit };
      if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(10);
      auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
      if (!lock || !lock->held()) ::_exit(11);
      const std::string written = std::to_string(::getpid()) + "\n";
      // With a limit of 2, process 12345 leaves "12" in the file; with a limit of 0 it leaves
      // nothing.
      if (read_all(path) != written.substr(0, limit)) ::_exit(12);
      release_device_lock(*lock);
      ::_exit(fs::exists(path) ? 13 : 0);
    }
    EXPECT_EQ(wait_exit(pid), 0) << "size limit " << limit << " (13: the file was left behind)";
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(DeviceLockProcesses, KilledHoldersLockIsTakenOnceStale) {
  const auto dir = fresh_dir("killed");
  const pid_t pid = fork_lock_holder(dir, std::nullopt);
  ASSERT_GT(pid, 0) << "the holder did not get the lock";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_exit(pid), 128 + SIGKILL);

  const auto path = dir / "device.lock";
  ASSERT_TRUE(fs::exists(path)) << "a killed holder cannot release";
  // The process id in the file belongs to a dead process, yet the lock stays busy: only the file's
  // age frees it.
  auto fresh = acquire_device_lock(dir, milliseconds(100));
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().kind, LockError::Kind::Busy);

  // Age the dead holder's file past the stale limit instead of waiting 20 s.
  set_mtime_from_now(path, -(STALE_LOCK_AGE + milliseconds(1)));
  auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(lock);
  EXPECT_EQ(read_all(path), std::to_string(::getpid()) + "\n");
}

TEST(DeviceLockProcesses, WaiterGivesUpAfterAboutThreeSeconds) {
  const auto dir = fresh_dir("waiter");
  // Six seconds outlast the waiter's roughly three, while the file stays well short of the 20 s at
  // which it could be taken over.
  const pid_t pid = fork_lock_holder(dir, seconds(6));
  ASSERT_GT(pid, 0) << "the holder did not get the lock";

  const auto start = steady_clock::now();
  auto lock = acquire_device_lock(dir, SIGNIN_LOCK_WAIT);
  // Measured before the holder is killed and reaped, so that clean-up does not count as waiting.
  const auto waited = steady_clock::now() - start;
  ::kill(pid, SIGKILL);
  wait_exit(pid);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(waited, seconds(3));
  EXPECT_LT(waited, milliseconds(4500));
}

}  // namespace
