#include "common/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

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

// Handed-on descriptors are parked from here up while the child is set up.
constexpr int kPassedFdFloor = 100;

std::expected<void, std::string> check_argv(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(errno_text(ENOENT));
  // An argument is a C string: one holding a NUL would be cut short there.
  for (const std::string& arg : argv)
    if (arg.find('\0') != std::string::npos)
      return std::unexpected(std::string("an argument holds a NUL character"));
  return {};
}

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

int null_stream(posix_spawn_file_actions_t* actions, int target) {
  return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                          target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
}

// Starts argv with the given streams. `capture_write` is the write end of the
// pipe that becomes the child's standard output when out is kCapture.
std::expected<pid_t, std::string> start(const std::vector<std::string>& argv,
                                        const SpawnOptions& options, int capture_write,
                                        const std::vector<int>& pass_fds) {
  if (auto valid = check_argv(argv); !valid) return std::unexpected(valid.error());

  // Descriptors handed on are first moved above the numbers they take in the
  // child, so that placing one never overwrites another.
  std::vector<FdGuard> passed(pass_fds.size());
  for (std::size_t i = 0; i < pass_fds.size(); ++i) {
    passed[i].fd = ::fcntl(pass_fds[i], F_DUPFD_CLOEXEC, kPassedFdFloor);
    if (passed[i].fd < 0) return std::unexpected(errno_text(errno));
  }
  const int first_free = STDERR_FILENO + 1 + static_cast<int>(passed.size());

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
  for (std::size_t i = 0; rc == 0 && i < passed.size(); ++i)
    rc = posix_spawn_file_actions_adddup2(&setup.actions, passed[i].fd,
                                          STDERR_FILENO + 1 + static_cast<int>(i));
  // Descriptors of this process (lock files, sockets) stay out of the child.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_free);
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

  std::vector<char*> args = c_argv(argv);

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

// Collects `child` on a thread of its own as soon as it ends.
void reap_in_background(pid_t child) {
  try {
    std::thread([child] { wait_for(child); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the ended child stays a zombie until this process ends;
    // the start itself succeeded.
  }
}

// In the forked child, before the program is started: only calls that are
// safe between fork and exec. Returns the errno of the failed step.
[[noreturn]] void exec_from_fd(int exec_fd, char* const* args, const SpawnOptions& options,
                               int null_fd, int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
  const std::pair<Stream, int> streams[] = {
      {options.in, STDIN_FILENO}, {options.out, STDOUT_FILENO}, {options.err, STDERR_FILENO}};
  int error = 0;
  for (const auto& [stream, target] : streams)
    if (error == 0 && stream != Stream::kInherit && ::dup2(null_fd, target) < 0) error = errno;
  // Every other descriptor closes when the program starts; the program's own
  // descriptor too, which the kernel no longer needs once it has it open.
  if (error == 0 && ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  if (error == 0) (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (error == 0) {
    ::execveat(exec_fd, "", args, environ, AT_EMPTY_PATH);
    error = errno;
  }
  while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

std::expected<ProcessResult, std::string> run_and_wait(const std::vector<std::string>& argv,
                                                       SpawnOptions options,
                                                       const std::vector<int>& pass_fds) {
  FdGuard read_end;
  FdGuard write_end;
  if (options.out == Stream::kCapture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
    read_end.fd = fds[0];
    write_end.fd = fds[1];
  }

  auto pid = start(argv, options, write_end.fd, pass_fds);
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
  auto pid = start(argv, options, -1, {});
  if (!pid) return std::unexpected(pid.error());
  // The child is collected as soon as it ends, so that no zombie stays behind.
  reap_in_background(*pid);
  return {};
}

std::expected<void, std::string> spawn_detached_from(int exec_fd,
                                                     const std::vector<std::string>& argv,
                                                     SpawnOptions options) {
  if (auto valid = check_argv(argv); !valid) return std::unexpected(valid.error());
  std::vector<char*> args = c_argv(argv);
  FdGuard null_fd{::open("/dev/null", O_RDWR | O_CLOEXEC)};
  if (null_fd.fd < 0) return std::unexpected(errno_text(errno));
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  FdGuard report_read{report[0]};
  FdGuard report_write{report[1]};

  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(errno_text(errno));
  if (pid == 0) exec_from_fd(exec_fd, args.data(), options, null_fd.fd, report_write.fd);
  report_write.reset();

  // The pipe closes without a word when the program has started.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.fd, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    wait_for(pid);
    return std::unexpected(errno_text(error));
  }
  reap_in_background(pid);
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
