// The credential store against a real Secret Service: run only under
// tests/support/with-keyring.sh, which provides a throwaway unlocked keyring.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "shared-signin/vault.hpp"

extern char** environ;

namespace {

using namespace kavio::signin;

bool in_test_keyring() {
  const char* v = std::getenv("KAVIO_TEST_KEYRING");
  return v && std::string(v) == "1";
}

#define REQUIRE_TEST_KEYRING() \
  if (!in_test_keyring()) GTEST_SKIP() << "needs tests/support/with-keyring.sh"

const std::string kTool = "secret-tool";

// secret-tool lookup of the shared entry; nullopt when it finds nothing.
std::optional<std::string> peer_lookup() {
  auto r = kavio::run_and_wait(
      {kTool, "lookup", "service", "ir.kavio.desktop.signin", "account", "shared"},
      {.in = kavio::Stream::kNull, .out = kavio::Stream::kCapture, .err = kavio::Stream::kNull});
  if (!r || r->exit_status != 0) return std::nullopt;
  return r->out;
}

// Stores the shared entry's secret as a peer does with secret-tool: the
// secret is what printf writes for `format` and `arg`.
void peer_store_printf(const std::string& format, const std::string& arg) {
  auto r = kavio::run_and_wait(
      {"bash", "-c",
       "printf \"$1\" \"$2\" | secret-tool store --label='written by a peer' "
       "service ir.kavio.desktop.signin account shared",
       "peer", format, arg},
      {.in = kavio::Stream::kNull, .out = kavio::Stream::kNull, .err = kavio::Stream::kNull});
  ASSERT_TRUE(r && r->exit_status == 0);
}

void peer_store(const std::string& secret) {
  peer_store_printf("%s", secret);
}

// `escaped` is a printf format, so NUL and bytes that are not UTF-8 can be
// written.
void peer_store_bytes(const std::string& escaped) {
  peer_store_printf(escaped, "");
}

// Locks the login collection as a screen locker does; without a display the
// unlock prompt fails at once, so it stays locked for the session.
void lock_login_collection() {
  auto r = kavio::run_and_wait(
      {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
       "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
       "array:objpath:/org/freedesktop/secrets/collection/login"},
      {.in = kavio::Stream::kNull, .out = kavio::Stream::kCapture, .err = kavio::Stream::kNull});
  ASSERT_TRUE(r && r->exit_status == 0);
  ASSERT_NE(r->out.find("/org/freedesktop/secrets/collection/login"), std::string::npos) << r->out;
}

// Labels of all items that carry the shared entry's two attributes.
std::vector<std::string> peer_labels() {
  auto r = kavio::run_and_wait(
      {"bash", "-c",
       "secret-tool search --all service ir.kavio.desktop.signin account shared 2>&1"},
      {.in = kavio::Stream::kNull, .out = kavio::Stream::kCapture, .err = kavio::Stream::kNull});
  std::vector<std::string> labels;
  if (!r) return labels;
  std::size_t pos = 0;
  const std::string key = "label = ";
  while ((pos = r->out.find(key, pos)) != std::string::npos) {
    const auto end = r->out.find('\n', pos);
    labels.push_back(r->out.substr(pos + key.size(), end - pos - key.size()));
    pos = end;
  }
  return labels;
}

SharedRecord make_record(const std::string& user, const std::string& token) {
  auto r = SharedRecord::create(user, token);
  EXPECT_TRUE(r);
  return *r;
}

class Vault : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_KEYRING();
    ASSERT_TRUE(vault_delete(vault_names()));
  }
  void TearDown() override {
    if (in_test_keyring()) (void)vault_delete(vault_names());
  }
};

TEST_F(Vault, NoEntryIsAbsentAndDeleteSucceeds) {
  auto loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded) << "no entry must not be an error";
  EXPECT_FALSE(loaded->has_value());
  EXPECT_TRUE(vault_delete(vault_names()));
  EXPECT_FALSE(peer_lookup());
}

TEST_F(Vault, StoreLoadReplaceDelete) {
  const auto first = make_record("user-1", "first-token-0123456789");
  ASSERT_TRUE(vault_store(vault_names(), first.to_json()));
  auto loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->to_json(), first.to_json());

  const auto second = make_record("user-2", "second/token+0123456789=");
  ASSERT_TRUE(vault_store(vault_names(), second.to_json()));
  loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "user-2");
  EXPECT_EQ((*loaded)->refresh_token, "second/token+0123456789=");
  EXPECT_EQ(peer_labels(), std::vector<std::string>{std::string(kVaultLabel)})
      << "one item, with a readable label";

  ASSERT_TRUE(vault_delete(vault_names()));
  loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
}

TEST_F(Vault, PeerReadsWhatWeStoreByTheTwoAttributes) {
  const auto record = make_record("peer_check", "abcdefghijklmnopq");
  ASSERT_TRUE(vault_store(vault_names(), record.to_json()));
  EXPECT_EQ(peer_lookup(), record.to_json());
}

TEST_F(Vault, EntryWrittenByAPeerIsReadReplacedAndDeleted) {
  const auto theirs = make_record("from-peer", "peer-token-0123456789");
  peer_store(theirs.to_json());
  auto loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "from-peer");

  const auto ours = make_record("ours", "our-token-0123456789");
  ASSERT_TRUE(vault_store(vault_names(), ours.to_json()));
  EXPECT_EQ(peer_lookup(), ours.to_json());
  EXPECT_EQ(peer_labels().size(), 1u) << "the peer's item was replaced, not duplicated";

  ASSERT_TRUE(vault_delete(vault_names()));
  EXPECT_FALSE(peer_lookup());
  EXPECT_TRUE(peer_labels().empty());
}

TEST_F(Vault, NothingIsCached) {
  ASSERT_TRUE(vault_store(vault_names(), make_record("u", "abcdefghijklmnop").to_json()));
  ASSERT_TRUE(vault_load(vault_names()).value().has_value());
  auto r = kavio::run_and_wait(
      {kTool, "clear", "service", "ir.kavio.desktop.signin", "account", "shared"},
      {.in = kavio::Stream::kNull, .out = kavio::Stream::kNull, .err = kavio::Stream::kNull});
  ASSERT_TRUE(r && r->exit_status == 0);
  auto loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
}

TEST_F(Vault, InvalidSecretReadsAsAbsentAndStays) {
  const std::string cases[] = {
      "not json at all",
      R"({"v":2,"user_id":"u","refresh_token":"abcdefghijklmnop"})",
      R"({"v":1,"user_id":"u","refresh_token":"short"})",
  };
  for (const auto& secret : cases) {
    peer_store(secret);
    auto loaded = vault_load(vault_names());
    ASSERT_TRUE(loaded) << secret;
    EXPECT_FALSE(loaded->has_value()) << secret;
    EXPECT_EQ(peer_lookup(), secret) << "reading must leave the secret in place";
  }
  // A delete removes an invalid secret as well.
  ASSERT_TRUE(vault_delete(vault_names()));
  EXPECT_FALSE(peer_lookup());
}

// A secret that cannot be decoded into text is a failure of the store,
// whether or not it also holds NUL; NUL alone is a character of the text.
TEST_F(Vault, SecretThatIsNotTextIsAnError) {
  const std::pair<const char*, bool> cases[] = {
      {"\\377", false},
      {"{\\0\\377}", false},
      {"\\377\\0", false},
      {"ab\\0cd", true},  // text, but not a record: absent
  };
  for (const auto& [escaped, is_text] : cases) {
    SCOPED_TRACE(escaped);
    peer_store_bytes(escaped);
    auto loaded = vault_load(vault_names());
    EXPECT_EQ(loaded.has_value(), is_text);
    if (loaded) {
      EXPECT_FALSE(loaded->has_value());
    } else {
      EXPECT_EQ(loaded.error().text, "the stored secret is not text");
    }
  }
}

TEST_F(Vault, OtherAccountsAreSeparateEntries) {
  const VaultNames other{std::string(kVaultService), "other-account"};
  ASSERT_TRUE(vault_store(other, make_record("o", "other-token-0123456").to_json()));
  auto loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
  ASSERT_TRUE(vault_store(vault_names(), make_record("s", "shared-token-012345").to_json()));
  ASSERT_TRUE(vault_delete(other));
  loaded = vault_load(vault_names());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "s");
}

// A locked collection that cannot be unlocked is a failure of every
// operation, never a missing entry; the record stays. Runs in a keyring
// session of its own (see CMakeLists.txt): the collection stays locked.
TEST(VaultLocked, LockedItemIsAnErrorForLoadStoreAndDelete) {
  REQUIRE_TEST_KEYRING();
  const auto record = make_record("locked", "locked-token-0123456789");
  ASSERT_TRUE(vault_store(vault_names(), record.to_json()));
  lock_login_collection();

  auto loaded = vault_load(vault_names());
  ASSERT_FALSE(loaded) << "a locked record read as "
                       << (loaded->has_value() ? "present" : "absent");
  EXPECT_FALSE(loaded.error().text.empty());
  auto stored =
      vault_store(vault_names(), make_record("other", "other-token-0123456789").to_json());
  EXPECT_FALSE(stored);
  EXPECT_FALSE(vault_delete(vault_names()));

  EXPECT_EQ(peer_labels(), std::vector<std::string>{std::string(kVaultLabel)})
      << "the locked item was changed or removed";
}

// Without a reachable Secret Service every operation is an error, distinct
// from "no entry". Runs in a fresh copy of this program whose session bus
// address leads nowhere, so no connection of this process is reused.
TEST(VaultWithoutService, FailuresAreErrorsNotAbsent) {
  if (std::getenv("KAVIO_VAULT_NO_SERVICE")) {
    auto loaded = vault_load(vault_names());
    EXPECT_FALSE(loaded);
    if (!loaded) {
      EXPECT_FALSE(loaded.error().text.empty());
    }
    EXPECT_FALSE(vault_store(vault_names(), "{}"));
    EXPECT_FALSE(vault_delete(vault_names()));
    return;
  }
  REQUIRE_TEST_KEYRING();
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
    env_strings.push_back(entry);
  }
  env_strings.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kavio-bus");
  env_strings.push_back("KAVIO_VAULT_NO_SERVICE=1");
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=VaultWithoutService.*";
  char* argv[] = {self, filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
