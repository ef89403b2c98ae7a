// Sign-out everywhere and the signed-out-elsewhere check.
#include <gtest/gtest.h>

#include "signin/sign_out.hpp"
#include "signin/signout_watch.hpp"
#include "support/signin_harness.hpp"

namespace kavio::signin::test {
namespace {

using SignOutTest = SigninTest;

// The request body must carry the stored token, so the record has to be read before it is deleted.
TEST_F(SignOutTest, ValidRecordIsRevokedDeletedAndTheMarkerRises) {
  store_record("user_1", kToken);
  write_marker("5");
  server_->script("/api/auth/logout", 204, "");
  auto removed = sign_out_everywhere(source_context(source()));
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);

  auto seen = server_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/auth/logout");
  // The body is compared as raw text, so key order and the lack of spaces are part of what this
  // test fixes.
  EXPECT_EQ(seen[0].body, R"({"everywhere":true,"refreshToken":")" + kToken + "\"}");
  EXPECT_TRUE(seen[0].lock_present);
  EXPECT_FALSE(stored().has_value());
  // The exact new marker value is left open; it only has to be above the seeded 5.
  EXPECT_GT(marker(), 5);
  EXPECT_FALSE(lock_present());
}

// Signing out locally does not depend on the server: with no reply at all, the record is still
// removed and the result is still true.
TEST_F(SignOutTest, ServerFailureIsIgnored) {
  store_record("user_1", kToken);
  auto removed = sign_out_everywhere(source_context(offline_source()));
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(stored().has_value());
}

// The result has two layers: the outer one says whether the sign-out ran, the inner bool whether
// there was a valid record to remove.
TEST_F(SignOutTest, WithoutAValidRecordNothingIsSentButTheMarkerRises) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the braced
  // list without a single element type.
  for (const char* secret : {static_cast<const char*>(nullptr), "not a record"}) {
    SCOPED_TRACE(secret ? secret : "no credential");
    if (secret) store_secret(secret);
    // Read afresh in each pass, so the second pass must rise above the value that the first one
    // left.
    const std::int64_t before = marker();
    auto removed = sign_out_everywhere(source_context(source()));
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(*removed);
    EXPECT_TRUE(server_->seen().empty());
    EXPECT_GT(marker(), before);
    auto left = vault_load(names_);
    ASSERT_TRUE(left.has_value());
    EXPECT_FALSE(left->has_value());
  }
  // The invalid secret itself is gone, not merely unreadable.
  store_secret("not a record");
  ASSERT_TRUE(sign_out_everywhere(source_context(source())).has_value());
  // secret-tool prints the raw secret, while vault_load yields a parsed record, so leftover text
  // that is no record would show up here.
  EXPECT_EQ(run_and_read("secret-tool lookup service " + names_.service + " account shared"), "");
}

TEST_F(SignOutTest, BusyChangesNothing) {
  store_record("user_1", kToken);
  write_marker("5");
  // The lock is held until the test ends, so the 150 ms wait below runs out while it is still
  // taken.
  auto held = acquire_device_lock(dir_, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(held.has_value());
  auto removed = sign_out_everywhere(source_context(source(std::chrono::milliseconds(150))));
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(signin_error_word(removed.error()), "busy");
  EXPECT_TRUE(stored().has_value());
  EXPECT_EQ(marker(), 5);
  EXPECT_TRUE(server_->seen().empty());
}

// A window that records what the check asks of it.
struct FakeWindow {
  int clears = 0;
  std::vector<std::string> navigations;
  bool accepts_navigation = true;
  bool alive = true;

  // The callbacks capture this, so the fake must stay alive and in place for as long as the
  // returned object is used.
  WatchedWindow ops() {
    return WatchedWindow{[this] { ++clears; },
                         [this](const std::string& url) {
                           // Recorded before the answer is given, so a refused navigation is
                           // listed too.
                           navigations.push_back(url);
                           return accepts_navigation;
                         },
                         [this] { return alive; }};
  }
};

class WatchTest : public ::testing::Test {
 protected:
  // LAST_SEEN_SIGNOUT is shared by the whole program; setting it to 100 keeps the tests
  // independent of their order and gives the marker values something to be above or below.
  void SetUp() override {
    dir_ = make_temp_dir("kvw.XXXXXX");
    LAST_SEEN_SIGNOUT.store(100);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write_marker(const std::string& text) {
    std::ofstream(dir_ / std::string(kMarkerFileName)) << text;
  }
  // Runs one check and returns its result and the log lines it wrote.
  bool check(FakeWindow& window, std::vector<std::string>* lines,
             const std::string& panel = "https://Panel.Test/app/x?a=1") {
    // Nothing may return between the two capture calls, because googletest allows one stderr
    // capture at a time.
    testing::internal::CaptureStderr();
    bool result = check_signed_out_elsewhere(window.ops(), panel, dir_);
    *lines = lines_of(testing::internal::GetCapturedStderr());
    return result;
  }
  fs::path dir_;
};

// 150 is above 100, so the first check acts and stores 150; the second finds 150 equal and stays
// quiet; 151 is newer and acts again.
TEST_F(WatchTest, ANewerMarkerActsOnceThenNeverAgain) {
  write_marker("150\n");
  FakeWindow window;
  std::vector<std::string> lines;
  EXPECT_TRUE(check(window, &lines));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[kavio-signin] signed out elsewhere: clearing this app's cookies and "
                       "showing the sign-in wall"});
  EXPECT_EQ(window.clears, 1);
  // The default panel address has capitals in its host; the navigation uses the lower-case form
  // and keeps path and query.
  EXPECT_EQ(window.navigations, std::vector<std::string>{"https://panel.test/app/x?a=1"});
  EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 150);

  EXPECT_TRUE(check(window, &lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(window.clears, 1);
  EXPECT_EQ(window.navigations.size(), 1u);

  write_marker("151");
  EXPECT_TRUE(check(window, &lines));
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(window.clears, 2);
}

TEST_F(WatchTest, NoNewerMarkerTriggersNothing) {
  // 100 equals the stored value, which shows that the comparison is strict; text that is no number
  // counts as no newer marker.
  for (const char* text : {"100", "99", "-5", "garbage", ""}) {
    SCOPED_TRACE(text);
    write_marker(text);
    FakeWindow window;
    std::vector<std::string> lines;
    EXPECT_TRUE(check(window, &lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(window.clears, 0);
    EXPECT_TRUE(window.navigations.empty());
    EXPECT_EQ(LAST_SEEN_SIGNOUT.load(), 100);
  }
  fs::remove(dir_ / std::string(kMarkerFileName));
  FakeWindow window;
  std::vector<std::string> lines;
  EXPECT_TRUE(check(window, &lines));
  EXPECT_EQ(window.clears, 0);
}

TEST_F(WatchTest, StopsWhenTheWindowIsGoneOrRefusesTheNavigation) {
  // No marker exists yet, so the false result here comes from the dead window alone.
  FakeWindow gone;
  gone.alive = false;
  std::vector<std::string> lines;
  EXPECT_FALSE(check(gone, &lines));

  write_marker("200");
  FakeWindow refusing;
  refusing.accepts_navigation = false;
  EXPECT_FALSE(check(refusing, &lines));
  // The clearing still takes place once when the navigation is refused.
  EXPECT_EQ(refusing.clears, 1);
}

TEST_F(WatchTest, AnUnparsablePanelAddressClearsWithoutNavigating) {
  write_marker("200");
  FakeWindow window;
  std::vector<std::string> lines;
  // The result stays true, so a bad address does not end the watch loop.
  EXPECT_TRUE(check(window, &lines, "not an address"));
  EXPECT_EQ(window.clears, 1);
  EXPECT_TRUE(window.navigations.empty());
  EXPECT_EQ(lines.size(), 1u);
}

TEST(SignoutWatchLoop, WaitsOneIntervalBeforeEachCheckAndEndsOnFalse) {
  int checks = 0;
  auto start = std::chrono::steady_clock::now();
  run_signout_watch([&checks] { return ++checks < 3; }, std::chrono::milliseconds(20));
  EXPECT_EQ(checks, 3);
  // Three checks with a 20 ms wait before each take at least 60 ms; a first check without its wait
  // would allow 40 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

}  // namespace
}  // namespace kavio::signin::test
