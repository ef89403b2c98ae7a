// Test harness of the program's sign-in flows: a private D-Bus session with an
// unlocked keyring (so the Secret Service is real), a throwaway sign-in
// directory, and a scriptable HTTPS sign-in API on 127.0.0.1 with its own CA.
// A test reaches all three through a SigninSource; nothing of the user's own
// state is touched.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared-signin/directory.hpp"
#include "shared-signin/vault.hpp"
#include "signin/signin_source.hpp"

namespace kavio::signin::test {

namespace fs = std::filesystem;

// Returns only standard output and drops the exit status; a command that cannot be started gives
// an empty string, so callers judge success by the text. The command inherits the environment as
// it is at the time of the call.
inline std::string run_and_read(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable copy and a pattern that
// ends in six X. An empty path means failure.
inline fs::path make_temp_dir(const char* pattern) {
  std::string templ = (fs::temp_directory_path() / pattern).string();
  if (::mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

// A private session bus and an unlocked gnome-keyring for this test program.
class KeyringSession : public ::testing::Environment {
 public:
  // The order matters: the variables are set first because the daemons inherit them, then the bus
  // starts, then the keyring that registers on it. Tests must not run before the service owns its
  // name.
  void SetUp() override {
    root_ = make_temp_dir("kvs.XXXXXX");
    ASSERT_FALSE(root_.empty());
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    // A runtime directory is expected to be accessible to its owner only.
    fs::permissions(root_ / "run", fs::perms::owner_all);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    ::unsetenv("GNOME_KEYRING_CONTROL");
    ::unsetenv("KAVIO_SIGNIN_DIR");
    ::unsetenv("KAVIO_SHARED_SIGNIN");

    // Both values go to standard output, the address on the first line and the process id on the
    // second. The daemon forks into the background, so this id is the only handle for ending it
    // later.
    std::string bus = run_and_read("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    auto nl = bus.find('\n');
    ASSERT_NE(nl, std::string::npos) << "dbus-daemon did not start";
    address_ = bus.substr(0, nl);
    // atoi stops at the line end and gives 0 for text that is no number, which the next check
    // rejects.
    bus_pid_ = std::atoi(bus.c_str() + nl + 1);
    ASSERT_GT(bus_pid_, 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    // The password arrives on standard input, so the keyring unlocks without a prompt. The daemon
    // prints NAME=value lines, which are put into this program's environment below.
    std::string keyring =
        run_and_read("printf pw | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null");
    std::size_t start = 0;
    while (start < keyring.size()) {
      std::size_t end = keyring.find('\n', start);
      // Accepts a last line that has no newline.
      if (end == std::string::npos) end = keyring.size();
      std::string line = keyring.substr(start, end - start);
      // Splits at the first equals sign only, so a value may contain more of them; lines without
      // one are skipped.
      if (auto eq = line.find('='); eq != std::string::npos) {
        ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
      }
      start = end + 1;
    }
    // Polls for about 10 seconds (200 times 50 ms) plus the time the commands take, and returns as
    // soon as the name has an owner.
    for (int i = 0; i < 200; ++i) {
      std::string owner = run_and_read(
          "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
          "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null");
      if (owner.find("boolean true") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the Secret Service does not answer on the private bus";
  }

  // Runs even if SetUp stopped early. The check on the id matters then, since kill with 0 would
  // signal this program's own process group.
  void TearDown() override {
    // The keyring daemon ends with its bus.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    // With an error code, a file that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
  std::string address_;
  pid_t bus_pid_ = 0;
};

// Initialising this variable registers the environment before the tests start. Being inline, it
// does so once per program however many sources include the header; googletest owns and deletes
// the object.
inline ::testing::Environment* const kKeyringSession =
    ::testing::AddGlobalTestEnvironment(new KeyringSession);

// A CA and a certificate for 127.0.0.1 signed by it, made once per program.
struct TestCertificates {
  // The three file names below must match those the openssl script writes into this directory.
  fs::path dir;
  fs::path ca() const { return dir / "ca.pem"; }
  fs::path cert() const { return dir / "server.pem"; }
  fs::path key() const { return dir / "server.key"; }
};

inline const TestCertificates& test_certificates() {
  // Built on the first call and then shared, so every server and client in the program agrees on
  // the same CA.
  static const TestCertificates certs = [] {
    TestCertificates c{make_temp_dir("kvcert.XXXXXX")};
    const std::string d = c.dir.string();
    // Makes the CA, then a server key and request, then an extension file, and finally signs the
    // request. The && chain stops at the first failure. The address has to be in subjectAltName,
    // since that is where TLS clients look for an IP address.
    const std::string script =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Kavio Unit Test CA' "
        "-keyout ca.key -out ca.pem -addext 'basicConstraints=critical,CA:TRUE' "
        "-addext 'keyUsage=critical,keyCertSign,cRLSign' 2>/dev/null && "
        "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout server.key "
        "-out server.csr 2>/dev/null && "
        "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
        "extendedKeyUsage=serverAuth\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem 2>/dev/null";
    // FAIL would need a void function; this lambda returns a value, so the failure is recorded and
    // the run goes on.
    if (std::system(script.c_str()) != 0) ADD_FAILURE() << "openssl could not make certificates";
    return c;
  }();
  return certs;
}

// One request as the test server saw it.
struct SeenRequest {
  std::string path;
  std::string body;
  std::string authorization;
  bool lock_present = false;  // device.lock existed while the request was served
};

struct ScriptedReply {
  int status = 200;
  std::string body;
};

// The sign-in API on https://127.0.0.1:PORT. Unscripted paths answer 404.
class TestSigninServer {
 public:
  // Returns only when the server is running, so a test can send requests at once. The thread
  // starts in the body, after all members that the handler uses have been constructed.
  explicit TestSigninServer(fs::path lock_dir)
      : lock_dir_(std::move(lock_dir)),
        server_(test_certificates().cert().c_str(), test_certificates().key().c_str()) {
    // The pattern takes POST requests to any path; other methods do not reach this handler.
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads while the test calls script() and seen(), so the
      // replies and the log share one mutex.
      std::lock_guard<std::mutex> guard(mutex_);
      // Recorded before the reply is looked up, so requests to unscripted paths count too.
      seen_.push_back({req.path, req.body, req.get_header_value("authorization"),
                       fs::exists(lock_dir_ / std::string(kLockFileName))});
      auto it = replies_.find(req.path);
      if (it == replies_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/json");
    });
    // Binding to a free port before the thread starts makes the number known to base() and lets
    // several test programs run side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~TestSigninServer() {
    // The thread must be joined before the members go: destroying a joinable thread ends the
    // program.
    server_.stop();
    thread_.join();
  }
  TestSigninServer(const TestSigninServer&) = delete;
  TestSigninServer& operator=(const TestSigninServer&) = delete;

  // A later call for the same path replaces the reply; one reply serves every request to that
  // path.
  void script(const std::string& path, int status, std::string body) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_[path] = {status, std::move(body)};
  }
  // Hands out a copy, so the caller can read it without holding the mutex.
  std::vector<SeenRequest> seen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  fs::path lock_dir_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
  std::vector<SeenRequest> seen_;
};

// Fixture: a test vault entry (removed afterwards), a sign-in directory, the
// server, LAST_SEEN_SIGNOUT at 0 and the switch on.
class SigninTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the parent is created; signin itself is left out, so tests can see whether the code
    // creates it or can put a file in its place.
    dir_ = make_temp_dir("kvsd.XXXXXX") / "signin";
    server_ = std::make_unique<TestSigninServer>(dir_);
    names_ = VaultNames{"ir.kavio.desktop.signin.unit-test", "shared"};
    // Deleting must succeed even when there is no entry, so this clears leftovers and also proves
    // that the vault answers.
    ASSERT_TRUE(vault_delete(names_).has_value()) << "the test vault is not reachable";
    LAST_SEEN_SIGNOUT.store(0);
    ::unsetenv("KAVIO_SHARED_SIGNIN");
  }
  void TearDown() override {
    // The server stops first, so no handler looks into the directory while it is being removed.
    server_.reset();
    (void)vault_delete(names_);
    std::error_code ec;
    fs::remove_all(dir_.parent_path(), ec);
    ::unsetenv("KAVIO_SHARED_SIGNIN");
  }

  // Busy tests pass a short wait so that they do not sit out the full default.
  SigninSource source(std::chrono::nanoseconds lock_wait = SIGNIN_LOCK_WAIT) const {
    return SigninSource{names_, dir_, lock_wait,
                        signin_test_client(server_->base(), test_certificates().ca())};
  }
  // A source whose server does not answer (nothing listens on the port).
  SigninSource offline_source() const {
    return SigninSource{names_, dir_, SIGNIN_LOCK_WAIT,
                        signin_test_client("https://127.0.0.1:1", test_certificates().ca())};
  }

  // Writes the text as it is, without a record check, so tests can store invalid secrets. A failed
  // ASSERT leaves only this helper, not the calling test.
  void store_secret(const std::string& secret) {
    ASSERT_TRUE(vault_store(names_, secret).has_value());
  }
  void store_record(const std::string& user, const std::string& token) {
    auto record = SharedRecord::create(user, token);
    ASSERT_TRUE(record.has_value());
    store_secret(record->to_json());
  }
  // A vault error and a missing record both give nullopt, but the error also fails the test, so it
  // cannot pass for an absent record.
  std::optional<SharedRecord> stored() const {
    auto loaded = vault_load(names_);
    EXPECT_TRUE(loaded.has_value());
    return loaded ? *loaded : std::nullopt;
  }
  void write_marker(const std::string& text) {
    // The fixture does not create the directory, and the stream would fail silently without it.
    fs::create_directories(dir_);
    std::ofstream(dir_ / std::string(kMarkerFileName)) << text;
  }
  std::int64_t marker() const { return read_signed_out_at(dir_); }
  // Tells whether the file exists, not whether someone holds a lock on it.
  bool lock_present() const { return fs::exists(dir_ / std::string(kLockFileName)); }
  // Locks the login collection as a screen locker does. Without a display
  // the unlock prompt fails at once, so it stays locked.
  void lock_login_collection() const {
    // Error output is merged in, so a failed call shows its reason in the assertion message.
    const std::string reply = run_and_read(
        "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
        "array:objpath:/org/freedesktop/secrets/collection/login 2>&1");
    ASSERT_NE(reply.find("/org/freedesktop/secrets/collection/login"), std::string::npos) << reply;
  }

  fs::path dir_;
  std::unique_ptr<TestSigninServer> server_;
  VaultNames names_;
};

// The lines of captured standard error.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline const std::string kToken = "refresh-token-0123456789";          // 24 token characters
// Must differ from kToken, so that a test can tell which of the two the vault holds.
inline const std::string kRotated = "rotated-token-ABCDEFGHIJ.~/+=_";  // 30 token characters
inline const std::string kTicket = "ticket/0123456789+abc";            // 21 bytes, needs encoding

}  // namespace kavio::signin::test
