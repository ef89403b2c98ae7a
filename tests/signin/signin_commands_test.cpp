// The page sign-in commands after their own-page test, and their tasks.
#include "signin/signin_commands.hpp"

#include <gtest/gtest.h>

#include "panel/panel_address.hpp"
#include "signin-lib/fresh_process.hpp"
#include "signin/signin_tasks.hpp"
#include "support/signin_harness.hpp"

namespace kavio::signin::test {
namespace {

// `user_id` is a JSON value rather than a string so that a case can send an id of the wrong type:
// `grant_reply(42, kRotated)` yields `"id":42`, which mint must answer with bad-reply.
std::string grant_reply(const nlohmann::json& user_id, const std::string& refresh) {
  return nlohmann::json{
      {"user", {{"id", user_id}}}, {"token", "access-2"}, {"refreshToken", refresh}}
      .dump();
}

// Adds stderr capture and a scripted two-step mint to the shared harness, which supplies the
// server, the store, the lock directory and the marker that the tests below inspect.
class SigninCommandsTest : public SigninTest {
 protected:
  // Runs `body` and returns its reply with the log lines it wrote.
  template <class F>
  webview::CommandReply logged(F body, std::vector<std::string>* lines) {
    // gtest allows one stderr capture at a time, so `body` must not start its own, and the capture
    // has to end before this returns or the next test step that captures aborts. `*lines` is
    // overwritten, not appended to, so one vector can serve several calls.
    testing::internal::CaptureStderr();
    webview::CommandReply reply = body();
    *lines = lines_of(testing::internal::GetCapturedStderr());
    return reply;
  }
  // The grant names user_2 and kRotated, while the tests store user_1 and kToken beforehand. A
  // record that was replaced can therefore be told from one that was left alone.
  void script_good_mint(const std::string& ticket = kTicket) {
    server_->script("/api/sso/ticket", 200, nlohmann::json{{"ticket", ticket}}.dump());
    server_->script("/api/sso/client-session", 200, grant_reply("user_2", kRotated));
  }
};

TEST_F(SigninCommandsTest, MintSendsTheTokenAsGivenAndStoresTheGrantUnderTheLock) {
  store_record("user_1", kToken);
  script_good_mint();
  std::vector<std::string> lines;
  auto reply = logged([&] { return signin_mint_reply(source(), "  access token  "); }, &lines);
  // The streamed `reply.error()` is evaluated only when the assertion fails, so it is not read
  // from a reply that holds a value.
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, true);
  EXPECT_EQ(lines, std::vector<std::string>{"[kavio-signin] mint: shared record written"});

  auto seen = server_->seen();
  ASSERT_EQ(seen.size(), 2u);
  // Untrimmed: the leading blanks arrive; an HTTP reader drops a header value's trailing ones.
  EXPECT_EQ(seen[0].authorization, "Bearer   access token");
  EXPECT_EQ(nlohmann::json::parse(seen[0].body), nlohmann::json({{"panel", "meko-desktop"}}));
  // The second request must redeem the very ticket that the first reply handed out.
  EXPECT_EQ(nlohmann::json::parse(seen[1].body), nlohmann::json({{"ticket", kTicket}}));
  // The server noted for each request whether the lock was present. Both must say yes, then the
  // lock must be gone once the reply is back: one hold spans the ticket, the grant and the write.
  EXPECT_TRUE(seen[0].lock_present);
  EXPECT_TRUE(seen[1].lock_present);
  EXPECT_FALSE(lock_present());
  auto record = stored();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->user_id, "user_2");
  EXPECT_EQ(record->refresh_token, kRotated);
}

// Share already has a ticket, so it skips /api/sso/ticket and makes the one client-session
// request. The ticket travels in a JSON body, where blanks at both ends survive, unlike in the
// header of the mint test.
TEST_F(SigninCommandsTest, ShareRedeemsTheTicketAsGiven) {
  server_->script("/api/sso/client-session", 200, grant_reply("user_3", kRotated));
  std::vector<std::string> lines;
  auto reply = logged([&] { return signin_share_reply(source(), " t-0123456789abcdef "); }, &lines);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, true);
  EXPECT_EQ(lines, std::vector<std::string>{"[kavio-signin] adopt: shared record written"});
  auto seen = server_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/sso/client-session");
  EXPECT_EQ(nlohmann::json::parse(seen[0].body)["ticket"], " t-0123456789abcdef ");
  EXPECT_EQ(stored()->user_id, "user_3");
}

// Failures of mint: the word, the log line, and the stored record left as it was.
struct MintFailure {
  // Becomes the last part of the gtest test name, so it must be unique and made of letters, digits
  // or underscores.
  const char* name;
  std::string access;
  int ticket_status;
  std::string ticket_body;
  // Left empty in the cases that end before the second request.
  std::string grant_body;
  const char* word;
  // How far mint got: 0 when the token is rejected before any traffic, 1 when the ticket step
  // fails, 2 when the grant arrived but was unusable.
  std::size_t requests;
};

// Test names carry the case name; gtest would print the raw bytes.
void PrintTo(const MintFailure& c, std::ostream* os) {
  *os << c.name;
}

// The fixture already derives from `::testing::Test`, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MintFailureTest : public SigninCommandsTest,
                        public ::testing::WithParamInterface<MintFailure> {};

TEST_P(MintFailureTest, AnswersTheWordAndKeepsTheRecord) {
  const MintFailure& c = GetParam();
  store_record("user_1", kToken);
  // Both routes are scripted in every case, even those that never reach them, so the request count
  // below shows where mint stopped by itself.
  server_->script("/api/sso/ticket", c.ticket_status, c.ticket_body);
  server_->script("/api/sso/client-session", 200, c.grant_body);
  std::vector<std::string> lines;
  auto reply = logged([&] { return signin_mint_reply(source(), c.access); }, &lines);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), c.word);
  EXPECT_EQ(lines, std::vector<std::string>{std::string("[kavio-signin] mint: ") + c.word});
  EXPECT_EQ(server_->seen().size(), c.requests);
  // This matters most in the two-request cases: the server has already granted a new token, yet
  // the old record must survive.
  EXPECT_EQ(stored()->refresh_token, kToken);
  EXPECT_FALSE(lock_present());
}

// The ticket is 17 characters long and passes, while the 15 of "fifteen-bytes-x" make the
// ShortTicket case a bad-reply.
const std::string kTicketJson = R"({"ticket":"ticket-0123456789"})";

// A grant with the wrong JSON type, such as the id 42, is a bad-reply. A grant whose fields are
// strings but cannot form a record, such as the id "a.b" or a 15-byte refresh token, fails later,
// at storing, and answers no-vault. The blank token includes U+3000, so blankness is not limited
// to ASCII.
INSTANTIATE_TEST_SUITE_P(
    Words, MintFailureTest,
    ::testing::Values(MintFailure{"BlankToken", " \t\u3000 ", 200, kTicketJson, "", "bad-token", 0},
                      MintFailure{"EmptyToken", "", 200, kTicketJson, "", "bad-token", 0},
                      MintFailure{"Refused", "access", 401, "", "", "refused", 1},
                      MintFailure{"ServerError", "access", 500, "", "", "unavailable", 1},
                      MintFailure{"ShortTicket", "access", 200, R"({"ticket":"fifteen-bytes-x"})",
                                  "", "bad-reply", 1},
                      MintFailure{"NumericUserId", "access", 200, kTicketJson,
                                  grant_reply(42, kRotated), "bad-reply", 2},
                      MintFailure{"DottedUserId", "access", 200, kTicketJson,
                                  grant_reply("a.b", kRotated), "no-vault", 2},
                      MintFailure{"ShortRefreshToken", "access", 200, kTicketJson,
                                  grant_reply("user_2", "fifteen-bytes-x"), "no-vault", 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// No connection at all gives the same word as a 500 reply in the table above.
TEST_F(SigninCommandsTest, UnreachableServerIsUnavailable) {
  std::vector<std::string> lines;
  auto reply = logged([&] { return signin_mint_reply(offline_source(), "access"); }, &lines);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "unavailable");
}

TEST_F(SigninCommandsTest, BlankTicketAndBusyLock) {
  std::vector<std::string> lines;
  auto blank = logged([&] { return signin_share_reply(source(), "  "); }, &lines);
  // Comparing whole replies checks in one step that this is an error and which word it carries.
  EXPECT_EQ(blank, webview::CommandReply(std::unexpected("bad-ticket")));
  EXPECT_EQ(lines, std::vector<std::string>{"[kavio-signin] adopt: bad-ticket"});

  // The lock stays held while the share below runs, and the short wait given to `source()` keeps
  // the busy answer quick.
  auto held = acquire_device_lock(dir_, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(held.has_value());
  auto busy = logged(
      [&] { return signin_share_reply(source(std::chrono::milliseconds(150)), "ticket"); }, &lines);
  EXPECT_EQ(busy, webview::CommandReply(std::unexpected("busy")));
  EXPECT_EQ(lines, std::vector<std::string>{"[kavio-signin] adopt: busy"});
  // Covers both halves: neither the blank ticket nor the busy lock let a request out, so the
  // ticket is not spent.
  EXPECT_TRUE(server_->seen().empty());
}

// An unreadable secret counts as signed out, not as an error. With the switch at 0 even a valid
// record is reported as signed out, whereas the command-line state mode ignores the switch.
TEST_F(SigninCommandsTest, StateAnswersWhetherAValidRecordIsStored) {
  const nlohmann::json signed_out = {{"signed_in", false}};
  EXPECT_EQ(*signin_state_reply(source()), signed_out);
  store_secret("garbage");
  EXPECT_EQ(*signin_state_reply(source()), signed_out);
  store_record("user_1", kToken);
  EXPECT_EQ(*signin_state_reply(source()), nlohmann::json({{"signed_in", true}}));
  ::setenv("KAVIO_SHARED_SIGNIN", "0", 1);
  EXPECT_EQ(*signin_state_reply(source()), signed_out);
}

TEST_F(SigninCommandsTest, SwitchedOffMintShareAndForgetAnswerFalseAndTouchNothing) {
  store_record("user_1", kToken);
  // With good replies waiting, a request made by mistake would succeed and show up in `seen()` and
  // in the stored record.
  script_good_mint();
  ::setenv("KAVIO_SHARED_SIGNIN", "0", 1);
  std::vector<std::string> lines;
  EXPECT_EQ(*logged([&] { return signin_mint_reply(source(), "access"); }, &lines), false);
  EXPECT_EQ(*logged([&] { return signin_share_reply(source(), kTicket); }, &lines), false);
  // An expected that holds an error is unequal to every value, so this also proves that forget did
  // not fail.
  EXPECT_EQ(forget_shared_record(source()), false);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(server_->seen().empty());
  // Not even the directory of the lock may be created while the switch is off.
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_EQ(stored()->refresh_token, kToken);
}

TEST_F(SigninCommandsTest, ForgetSignsOutEverywhere) {
  store_record("user_1", kToken);
  testing::internal::CaptureStderr();
  EXPECT_EQ(forget_shared_record(source()), true);
  EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"[kavio-signin] forget: record removed"});
  const std::int64_t first = marker();
  EXPECT_GT(first, 0);

  testing::internal::CaptureStderr();
  // Without a record forget answers false, as it does when switched off, but here it still logs
  // and raises the marker, so the sign-out is announced again.
  EXPECT_EQ(forget_shared_record(source()), false);
  EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"[kavio-signin] forget: no record"});
  EXPECT_GT(marker(), first);

  auto held = acquire_device_lock(dir_, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(held.has_value());
  testing::internal::CaptureStderr();
  auto busy = forget_shared_record(source(std::chrono::milliseconds(100)));
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error(), "busy");
  EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"[kavio-signin] forget: busy"});
}

// A locked credential store that cannot be unlocked fails every command
// that writes or removes the record; the record stays.
TEST_F(SigninCommandsTest, LockedStoreAnswersNoVault) {
  // The collection stays locked for the rest of the process: a process of its own.
  if (!kavio::test::in_fresh_process({})) return;
  // The record has to be stored before the collection is locked, because a locked store refuses
  // writes.
  store_record("user_1", kToken);
  lock_login_collection();
  script_good_mint();
  std::vector<std::string> lines;
  EXPECT_EQ(logged([&] { return signin_mint_reply(source(), "access"); }, &lines),
            webview::CommandReply(std::unexpected("no-vault")));
  EXPECT_EQ(lines, std::vector<std::string>{"[kavio-signin] mint: no-vault"});
  EXPECT_EQ(logged([&] { return signin_share_reply(source(), kTicket); }, &lines),
            webview::CommandReply(std::unexpected("no-vault")));
  testing::internal::CaptureStderr();
  auto forgot = forget_shared_record(source());
  EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"[kavio-signin] forget: no-vault"});
  ASSERT_FALSE(forgot.has_value());
  EXPECT_EQ(forgot.error(), "no-vault");
  // State has no failure answer for a locked store: it reports signed out, although the record is
  // still there.
  EXPECT_EQ(*signin_state_reply(source()), nlohmann::json({{"signed_in", false}}));
  // A forget that failed must not raise the marker, since nothing was signed out.
  EXPECT_EQ(marker(), 0);
}

// Stands in for a real window by counting cookie clears and keeping the addresses it is sent to.
// The callbacks from `ops()` capture `this`, so the object must stay in place and outlive them.
struct RecordingWindow {
  int clears = 0;
  std::vector<std::string> navigations;
  WatchedWindow ops() {
    return {[this] { ++clears; },
            [this](const std::string& url) {
              navigations.push_back(url);
              return true;
            },
            [] { return true; }};
  }
};

TEST_F(SigninCommandsTest, ForgetHereRecordsItsOwnSignOutAndReturnsToThePanel) {
  store_record("user_1", kToken);
  RecordingWindow window;
  std::vector<std::string> lines;
  auto reply = logged([&] { return forget_here_reply(window.ops(), source()); }, &lines);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, true);
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma. The
  // order of the lines matters too: the record goes first, then the cookies.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[kavio-signin] forget: record removed",
                                      "[kavio-signin] forget: this app clears its cookies now"}));
  // The marker value this sign-out wrote must already be in LAST_SEEN_SIGNOUT when the reply
  // returns.
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), marker());
  EXPECT_EQ(window.clears, 1);
  EXPECT_EQ(window.navigations, std::vector<std::string>{panel::PANEL_ADDRESS});
}

TEST_F(SigninCommandsTest, ForgetHereSwitchedOffStillClearsItsWindow) {
  ::setenv("KAVIO_SHARED_SIGNIN", "0", 1);
  // A marker that is already there makes the check below telling: 42 must be taken over as seen
  // although the switched-off forget writes none itself.
  write_marker("42");
  RecordingWindow window;
  std::vector<std::string> lines;
  auto reply = logged([&] { return forget_here_reply(window.ops(), source()); }, &lines);
  EXPECT_EQ(*reply, false);
  EXPECT_EQ(lines,
            std::vector<std::string>{"[kavio-signin] forget: this app clears its cookies now"});
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 42);
  EXPECT_EQ(window.clears, 1);
  EXPECT_EQ(window.navigations.size(), 1u);
}

// The window is touched only after the shared sign-out succeeds. Otherwise this app would look
// signed out while the shared record remained.
TEST_F(SigninCommandsTest, ForgetHereFailureLeavesTheWindowAlone) {
  auto held = acquire_device_lock(dir_, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(held.has_value());
  RecordingWindow window;
  std::vector<std::string> lines;
  auto reply = logged(
      [&] { return forget_here_reply(window.ops(), source(std::chrono::milliseconds(100))); },
      &lines);
  EXPECT_EQ(reply, webview::CommandReply(std::unexpected("busy")));
  EXPECT_EQ(window.clears, 0);
  EXPECT_TRUE(window.navigations.empty());
}

TEST(TrimsToEmpty, UnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(trims_to_empty(""));
  EXPECT_TRUE(trims_to_empty(" \t\n\r\v\f"));
  // No-break space, em space, ideographic space and line separator all lie outside ASCII, so a
  // byte-wise `isspace` would not do.
  EXPECT_TRUE(trims_to_empty("\u00A0\u2003\u3000\u2028"));
  EXPECT_FALSE(trims_to_empty(" a "));
  EXPECT_FALSE(trims_to_empty("\u200B"));  // zero-width space is not white space
  // The byte 0xFF cannot occur in UTF-8; it counts as content and is not skipped as blank.
  EXPECT_FALSE(trims_to_empty("\xFF"));
}

}  // namespace
}  // namespace kavio::signin::test
