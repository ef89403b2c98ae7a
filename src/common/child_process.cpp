#include "common/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "common/errno_text.hpp"
#include "common/fd_guard.hpp"

extern char** environ;

namespace kavio {
namespace {

// Owns the spawn attribute and file action records for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ready = false;
  bool attr_ready = false;
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }
};

int null_stream(posix_spawn_file_actions_t* actions, int target) {
  return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                          target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
}

// Starts argv with the given streams. `capture_write` is the write end of the
// pipe that becomes the child's standard output when out is kCapture.
std::expected<pid_t, std::string> start(const std::vector<std::string>& argv,
                                        const SpawnOptions& options, int capture_write) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(errno_text(ENOENT));
  // An argument is a C string: one holding a NUL would be cut short there.
  for (const std::string& arg : argv)
    if (arg.find('\0') != std::string::npos)
      return std::unexpected(std::string("an argument holds a NUL character"));

  SpawnSetup setup;
  if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0)
    return std::unexpected(errno_text(rc));
  setup.actions_ready = true;
  if (int rc = posix_spawnattr_init(&setup.attr); rc != 0) return std::unexpected(errno_text(rc));
  setup.attr_ready = true;

  int rc = 0;
  if (options.in != Stream::kInherit) rc = null_stream(&setup.actions, STDIN_FILENO);
  if (rc == 0 && options.out == Stream::kNull) rc = null_stream(&setup.actions, STDOUT_FILENO);
  if (rc == 0 && options.out == Stream::kCapture)
    rc = posix_spawn_file_actions_adddup2(&setup.actions, capture_write, STDOUT_FILENO);
  if (rc == 0 && options.err != Stream::kInherit) rc = null_stream(&setup.actions, STDERR_FILENO);
  // Descriptors of this process (lock files, sockets) stay out of the child.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (rc != 0) return std::unexpected(errno_text(rc));

  // A child starts with an empty signal mask and default dispositions, whatever
  // thread of this process starts it.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) return std::unexpected(errno_text(rc));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const bool has_slash = argv.front().find('/') != std::string::npos;
  rc = has_slash ? posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ)
                 : posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return std::unexpected(errno_text(rc));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::expected<ProcessResult, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                       SpawnOptions options) {
  FdGuard read_end;
  FdGuard write_end;
  if (options.out == Stream::kCapture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
    read_end.fd = fds[0];
    write_end.fd = fds[1];
  }

  auto pid = start(argv, options, write_end.fd);
  write_end.reset();
  if (!pid) return std::unexpected(pid.error());

  ProcessResult result;
  if (read_end.fd >= 0) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
      if (n > 0) {
        result.out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    read_end.reset();
  }
  result.exit_status = wait_for(*pid);
  return result;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                SpawnOptions options) {
  if (options.out == Stream::kCapture) options.out = Stream::kNull;
  auto pid = start(argv, options, -1);
  if (!pid) return std::unexpected(pid.error());
  // The child is collected as soon as it ends, so that no zombie stays behind.
  try {
    std::thread([child = *pid] { wait_for(child); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the ended child stays a zombie until this process ends;
    // the start itself succeeded.
  }
  return {};
}

std::expected<std::string, std::string> current_executable_path() {
  std::string path(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::unexpected(errno_text(errno));
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace kavio
