// Test helpers around tests/support: a throwaway certificate authority, a
// local HTTPS sign-in server (signin_test_server.py) and a CONNECT proxy
// (connect_proxy.py), each started for one test.
//
// Link the target kavio_test_support to get this header's include path and
// KAVIO_TEST_SUPPORT_DIR.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef KAVIO_TEST_SUPPORT_DIR
#error "link kavio_test_support"
#endif

extern char** environ;

namespace kavio::test {

// Runs make-test-ca.sh: `dir` then holds ca.pem, ca.key, server.pem and
// server.key for 127.0.0.1, localhost and `hosts`.
inline void make_test_ca(const std::filesystem::path& dir,
                         const std::vector<std::string>& hosts = {}) {
  std::vector<std::string> args = {"bash", KAVIO_TEST_SUPPORT_DIR "/make-test-ca.sh", dir.string()};
  args.insert(args.end(), hosts.begin(), hosts.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot run make-test-ca.sh");
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("make-test-ca.sh failed");
  }
}

// A directory of this test process, made at its first use with a throwaway
// certificate authority in "ca" (make_test_ca), and removed when the process
// ends.
inline const std::filesystem::path& process_test_root(const std::string& prefix) {
  struct Root {
    explicit Root(const std::string& name)
        : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
      std::filesystem::remove_all(dir);
      make_test_ca(dir / "ca");
    }
    ~Root() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
  };
  static const Root root(prefix);
  return root.dir;
}

// A helper program that prints "listening PORT" once it is ready; ended (by
// SIGTERM, then waited for) when the guard goes.
class ListeningProcess {
 public:
  explicit ListeningProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start " + args.at(1));
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("listening ", 0) != 0) {
      stop();
      throw std::runtime_error(args.at(1) + " did not start");
    }
    port_ = std::stoi(line.substr(10));
  }
  ~ListeningProcess() { stop(); }
  ListeningProcess(const ListeningProcess&) = delete;
  ListeningProcess& operator=(const ListeningProcess&) = delete;

  int port() const { return port_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// Which test server program a SigninTestServer runs: the Python sign-in
// server (HTTP/1.1, one request per connection), or the node server that
// offers HTTP/2 and HTTP/1.1 by ALPN (or HTTP/2 alone) and keeps
// connections open (h2_test_server.js).
enum class ServerProgram { SigninHttp1, Http2AndHttp1, Http2Only };

// One test server process on 127.0.0.1 and an ephemeral port, ended when
// the guard goes. Its behaviour per path is set with set_route; requests()
// returns what it has received so far, handshakes() how many TLS handshakes
// the node server has made.
class SigninTestServer {
 public:
  SigninTestServer(const std::filesystem::path& cert_dir, const std::filesystem::path& work_dir,
                   ServerProgram program = ServerProgram::SigninHttp1)
      : script_(work_dir / "server-script.json"),
        log_(work_dir / "server-log.jsonl"),
        ca_file_(cert_dir / "ca.pem") {
    std::filesystem::create_directories(work_dir);
    std::filesystem::remove(log_);
    clear_routes();
    std::vector<std::string> args =
        program == ServerProgram::SigninHttp1
            ? std::vector<std::string>{"python3", KAVIO_TEST_SUPPORT_DIR "/signin_test_server.py"}
            : std::vector<std::string>{"node", KAVIO_TEST_SUPPORT_DIR "/h2_test_server.js"};
    if (program == ServerProgram::Http2Only) args.push_back("--h2-only");
    args.insert(args.end(), {"--cert", (cert_dir / "server.pem").string(), "--key",
                             (cert_dir / "server.key").string(), "--script", script_.string(),
                             "--log", log_.string()});
    process_ = std::make_unique<ListeningProcess>(std::move(args));
  }

  SigninTestServer(const SigninTestServer&) = delete;
  SigninTestServer& operator=(const SigninTestServer&) = delete;

  int port() const { return process_->port(); }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port()); }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Behaviour of one path; see signin_test_server.py for the keys.
  void set_route(const std::string& path, const nlohmann::json& behaviour) {
    routes_[path] = behaviour;
    write_script();
  }
  void clear_routes() {
    routes_ = nlohmann::json::object();
    write_script();
  }

  // Every request received so far, oldest first.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    for (auto& entry : log_entries()) {
      if (!entry.contains("handshake")) out.push_back(std::move(entry));
    }
    return out;
  }

  std::size_t handshakes() const {
    std::size_t count = 0;
    for (const auto& entry : log_entries()) count += entry.contains("handshake") ? 1 : 0;
    return count;
  }

 private:
  std::vector<nlohmann::json> log_entries() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

  void write_script() {
    const auto tmp = script_.string() + ".tmp";
    {
      std::ofstream f(tmp, std::ios::trunc);
      f << routes_.dump();
    }
    std::filesystem::rename(tmp, script_);
  }

  std::filesystem::path script_;
  std::filesystem::path log_;
  std::filesystem::path ca_file_;
  nlohmann::json routes_ = nlohmann::json::object();
  std::unique_ptr<ListeningProcess> process_;
};

// An HTTP CONNECT proxy on 127.0.0.1 (connect_proxy.py) that tunnels to
// 127.0.0.1 only and remembers every CONNECT target.
class ConnectProxy {
 public:
  explicit ConnectProxy(const std::filesystem::path& work_dir) : log_(work_dir / "proxy-log.txt") {
    std::filesystem::create_directories(work_dir);
    std::filesystem::remove(log_);
    process_ = std::make_unique<ListeningProcess>(std::vector<std::string>{
        "python3", KAVIO_TEST_SUPPORT_DIR "/connect_proxy.py", "--log", log_.string()});
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(process_->port()); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path log_;
  std::unique_ptr<ListeningProcess> process_;
};

}  // namespace kavio::test
