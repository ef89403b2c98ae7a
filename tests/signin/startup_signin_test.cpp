// The start-up sign-in against a real Secret Service and a local HTTPS API.
#include "signin/startup_signin.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "shared-signin/handoff.hpp"
#include "signin-lib/fresh_process.hpp"
#include "support/signin_harness.hpp"

namespace kavio::signin::test {
namespace {

// The query holds characters that must be escaped when this address is passed on as a parameter,
// and every fallback must return the address unchanged.
const std::string kPanel = "https://panel.test/app/authenticator?standalone=1&sv=1.1.1.20";

std::string refresh_reply(const std::string& token, const std::string& refresh) {
  return nlohmann::json{{"token", token}, {"refreshToken", refresh}}.dump();
}
std::string ticket_reply(const std::string& ticket) {
  return nlohmann::json{{"ticket", ticket}}.dump();
}

class StartupSigninTest : public SigninTest {
 protected:
  // Runs the start-up and returns its one log line.
  std::string start(const SigninSource& from, std::string* address = nullptr) {
    // Each test prepares the vault, marker and scripted replies first, then calls this once and
    // inspects the log line, the address, the requests and what the vault holds afterwards.
    testing::internal::CaptureStderr();
    std::string result = startup_signin(kPanel, from);
    auto lines = lines_of(testing::internal::GetCapturedStderr());
    if (address) *address = result;
    // A non-void function cannot use ASSERT, so the check does not stop here, and the next line
    // must guard front() against an empty list.
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? "" : lines.front();
  }
};

TEST_F(StartupSigninTest, HandsOffUnderTheLockWithTheRotatedRecord) {
  store_record("user_1", kToken);
  write_marker("1234\n");
  server_->script("/api/auth/refresh", 200, refresh_reply("access-1", kRotated));
  server_->script("/api/sso/ticket", 200, ticket_reply(kTicket));

  std::string address;
  EXPECT_EQ(start(source(), &address),
            "[kavio-signin] start: shared session \xE2\x86\x92 ticket hand-off");
  // The next parameter holds only the path and query of kPanel, without the host. Its slashes
  // become %2F, and its & becomes %26, so that sv stays inside next instead of becoming a
  // parameter of the session address. In the ticket, / and + are escaped in the same way.
  EXPECT_EQ(address, server_->base() +
                         "/api/sso/session?ticket=" + percent_encode_unreserved(kTicket) +
                         "&next=" + "%2Fapp%2Fauthenticator%3Fstandalone%3D1%26sv%3D1.1.1.20");
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 1234);

  auto seen = server_->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/api/auth/refresh");
  // Parsed before comparing, so spacing does not matter here, unlike in the sign-out test.
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), nlohmann::json({{"refreshToken", kToken}}));
  EXPECT_EQ(seen[1].path, "/api/sso/ticket");
  // The ticket request is authorised by the access token from the refresh reply, which fixes the
  // order of the two requests.
  EXPECT_EQ(seen[1].authorization, "Bearer access-1");
  // The lock file is there during both requests and gone once the start-up has returned.
  EXPECT_TRUE(seen[0].lock_present);
  EXPECT_TRUE(seen[1].lock_present);
  EXPECT_FALSE(lock_present());

  auto record = stored();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->user_id, "user_1");
  // The refresh replaced the stored token while the user stayed the same.
  EXPECT_EQ(record->refresh_token, kRotated);
}

TEST_F(StartupSigninTest, SwitchedOffTouchesNothing) {
  store_record("user_1", kToken);
  ::setenv("KAVIO_SHARED_SIGNIN", " 0 ", 1);
  std::string address;
  EXPECT_EQ(start(source(), &address), "[kavio-signin] start: off");
  EXPECT_EQ(address, kPanel);
  EXPECT_TRUE(server_->seen().empty());
  // The fixture leaves this directory uncreated, so its absence shows that the switched-off start
  // did not even prepare a lock.
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 0);
}

// Every way the start-up falls back to the panel's own sign-in, with what it
// leaves in the store.
struct FallbackCase {
  const char* name;
  // A plain pointer, so the text must outlive the case; string literals and the namespace-level
  // kValid do.
  const char* secret;  // stored before the start; nullptr: none
  int refresh_status;
  std::string refresh_body;
  int ticket_status;
  std::string ticket_body;
  // The word expected in parentheses at the end of the log line.
  const char* word;
  // The state of the vault after the start. The enumerator kRotated is reached through
  // FallbackCase::, while a bare kRotated outside the struct is the token string.
  enum { kUntouched, kDeleted, kRotated } after;
  // Shows how far the flow got: 0 means it stopped before the refresh, 1 after the refresh, 2
  // after the ticket request.
  std::size_t requests;
};

// Test names carry the case name; gtest would print the raw bytes.
void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

// The updated_at of 5 is far in the past, so a record written again with the current time would
// differ from this one.
const std::string kValid =
    R"({"v":1,"user_id":"user_1","refresh_token":"refresh-token-0123456789","updated_at":5})";

class StartupFallbackTest : public StartupSigninTest,
                            public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(StartupFallbackTest, LogsItsWordAndStartsOnThePanel) {
  const FallbackCase& c = GetParam();
  if (c.secret) store_secret(c.secret);
  write_marker("77");
  server_->script("/api/auth/refresh", c.refresh_status, c.refresh_body);
  server_->script("/api/sso/ticket", c.ticket_status, c.ticket_body);

  std::string address;
  EXPECT_EQ(start(source(), &address),
            std::string("[kavio-signin] start: own sign-in (") + c.word + ")");
  EXPECT_EQ(address, kPanel);
  EXPECT_EQ(server_->seen().size(), c.requests);
  // The marker is noted whatever the outcome, even when there is no record to use.
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 77);
  EXPECT_FALSE(lock_present());

  auto secret = vault_load(names_);
  ASSERT_TRUE(secret.has_value());
  switch (c.after) {
    case FallbackCase::kUntouched:
      // With nothing stored before, nothing may appear; a valid record must keep both its token
      // and its timestamp.
      if (c.secret == nullptr) {
        EXPECT_FALSE(secret->has_value());
      } else if (auto original = SharedRecord::from_json(c.secret)) {
        ASSERT_TRUE(secret->has_value());
        EXPECT_EQ((*secret)->refresh_token, original->refresh_token);
        EXPECT_EQ((*secret)->updated_at, original->updated_at);
      }
      break;
    case FallbackCase::kDeleted:
      EXPECT_FALSE(secret->has_value());
      break;
    case FallbackCase::kRotated:
      ASSERT_TRUE(secret->has_value());
      // The new token survives a failed ticket request, because it was stored before the ticket
      // was asked for.
      EXPECT_EQ((*secret)->refresh_token, kRotated);
      break;
  }
}

// The cases follow the flow. A 401 or 403 from either request deletes the record; a 500 or an
// incomplete reply counts as offline and keeps it. A 15-byte rotated token cannot be stored, so
// the old record stays and no ticket is requested (1 request). Failures after a stored rotation
// leave the new token, unless the ticket is refused. The case names become test names, so they
// must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartupFallbackTest,
    ::testing::Values(
        FallbackCase{"NoCredential", nullptr, 200, "", 200, "", "no-record",
                     FallbackCase::kUntouched, 0},
        FallbackCase{"VersionTwoIsNoRecordAndStays",
                     R"({"v":2,"user_id":"user_1","refresh_token":"refresh-token-0123456789"})",
                     200, "", 200, "", "no-record", FallbackCase::kUntouched, 0},
        FallbackCase{"RefreshUnauthorizedDeletes", kValid.c_str(), 401, "", 200, "", "refused",
                     FallbackCase::kDeleted, 1},
        FallbackCase{"RefreshForbiddenDeletes", kValid.c_str(), 403, "", 200, "", "refused",
                     FallbackCase::kDeleted, 1},
        FallbackCase{"RefreshServerErrorKeeps", kValid.c_str(), 500, "", 200, "", "offline",
                     FallbackCase::kUntouched, 1},
        FallbackCase{"RefreshReplyLacksRefreshToken", kValid.c_str(), 200,
                     R"({"token":"access-1"})", 200, "", "offline", FallbackCase::kUntouched, 1},
        FallbackCase{"RotatedTokenTooShortKeepsOld", kValid.c_str(), 200,
                     refresh_reply("access-1", "fifteen-bytes-x"), 200, "", "no-vault",
                     FallbackCase::kUntouched, 1},
        FallbackCase{"TicketForbiddenDeletesRotated", kValid.c_str(), 200,
                     refresh_reply("access-1", kRotated), 403, "", "refused",
                     FallbackCase::kDeleted, 2},
        FallbackCase{"TicketServerErrorKeepsRotated", kValid.c_str(), 200,
                     refresh_reply("access-1", kRotated), 500, "", "offline",
                     FallbackCase::kRotated, 2},
        FallbackCase{"TicketTooShortKeepsRotated", kValid.c_str(), 200,
                     refresh_reply("access-1", kRotated), 200, ticket_reply("fifteen-bytes-x"),
                     "offline", FallbackCase::kRotated, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Getting no reply at all is treated like a server error: the token may still be good, so it is
// kept.
TEST_F(StartupSigninTest, OfflineKeepsTheRecord) {
  store_record("user_1", kToken);
  EXPECT_EQ(start(offline_source()), "[kavio-signin] start: own sign-in (offline)");
  auto record = stored();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->refresh_token, kToken);
}

TEST_F(StartupSigninTest, BusyWhenAnotherHolderKeepsTheLock) {
  store_record("user_1", kToken);
  write_marker("9");
  // Held until the test ends, so the start-up's 200 ms wait cannot succeed.
  auto held = acquire_device_lock(dir_, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(start(source(std::chrono::milliseconds(200))),
            "[kavio-signin] start: own sign-in (busy)");
  EXPECT_TRUE(server_->seen().empty());
  // The marker is read without the lock, so it is noted even on a busy start.
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 9);
  EXPECT_EQ(stored()->refresh_token, kToken);
}

TEST_F(StartupSigninTest, UnusableDirectorySaysWhyNotBusy) {
  store_record("user_1", kToken);
  // A plain file takes the place of the directory, so creating it fails; the log must give that
  // reason instead of reporting a lock timeout.
  std::ofstream(dir_) << "a file where the directory belongs";
  EXPECT_EQ(start(source(std::chrono::milliseconds(200))),
            "[kavio-signin] start: own sign-in (io: cannot create sign-in directory " +
                dir_.string() + ": Not a directory)");
  EXPECT_TRUE(server_->seen().empty());
  EXPECT_EQ(stored()->refresh_token, kToken);
}

TEST_F(StartupSigninTest, LockedStoreIsNoVault) {
  // The collection stays locked for the rest of the process: a process of its own.
  if (!kavio::test::in_fresh_process({})) return;
  // Stored before the collection is locked, so the outcome comes from the locked store and not
  // from a missing record, which would log no-record.
  store_record("user_1", kToken);
  lock_login_collection();
  EXPECT_EQ(start(source()), "[kavio-signin] start: own sign-in (no-vault)");
  EXPECT_TRUE(server_->seen().empty());
}

TEST(StartupOutcomeWords, AreTheFixedWords) {
  EXPECT_EQ(startup_outcome_word(StartupOutcome::NoRecord), "no-record");
  EXPECT_EQ(startup_outcome_word(StartupOutcome::Refused), "refused");
  EXPECT_EQ(startup_outcome_word(StartupOutcome::Offline), "offline");
  EXPECT_EQ(startup_outcome_word(StartupOutcome::Busy), "busy");
  EXPECT_EQ(startup_outcome_word(StartupOutcome::NoVault), "no-vault");
  // This is the bare word; the log line for this outcome adds a colon and the reason.
  EXPECT_EQ(startup_outcome_word(StartupOutcome::Io), "io");
}

}  // namespace
}  // namespace kavio::signin::test
