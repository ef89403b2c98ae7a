// The command-line sign-in modes: choice, lines, streams and exit codes.
#include "signin/cli_modes.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "signin-lib/fresh_process.hpp"
#include "support/signin_harness.hpp"

namespace kavio::signin::test {
namespace {

TEST(ChooseCliMode, ExactWholeArgumentsAndStateWins) {
  struct Case {
    std::vector<std::string> args;
    CliMode mode;
  };
  const Case cases[] = {
      {{"app"}, CliMode::kNone},
      {{"app", "--kavio-signin-state"}, CliMode::kSigninState},
      {{"app", "https://x/", "--kavio-signout"}, CliMode::kSignout},
      {{"app", "--kavio-signout", "--kavio-signin-state"}, CliMode::kSigninState},
      {{"app", "--kavio-signin-state", "--kavio-signout"}, CliMode::kSigninState},
      {{"app", "--KAVIO-SIGNOUT"}, CliMode::kNone},
      {{"app", "--kavio-signout=1"}, CliMode::kNone},
      {{"app", "--kavio-signin-state "}, CliMode::kNone},
      {{"--kavio-signout"}, CliMode::kSignout},  // the program path counts too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_cli_mode(c.args), c.mode) << ::testing::PrintToString(c.args);
  }
}

using CliModesTest = SigninTest;

TEST_F(CliModesTest, StateLine) {
  auto outcome = signin_state_outcome(source());
  EXPECT_EQ(outcome.line, "shared sign-in: signed out\n");
  EXPECT_FALSE(outcome.to_stderr);
  EXPECT_EQ(outcome.exit_code, 0);

  store_secret("[1]");
  EXPECT_EQ(signin_state_outcome(source()).line, "shared sign-in: signed out\n");

  store_record("user_1", kToken);
  ::setenv("KAVIO_SHARED_SIGNIN", "0", 1);  // the modes ignore the switch
  outcome = signin_state_outcome(source());
  EXPECT_EQ(outcome.line, "shared sign-in: signed in\n");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(lock_present());
}

TEST_F(CliModesTest, SignoutLines) {
  ::setenv("KAVIO_SHARED_SIGNIN", "0", 1);
  store_record("user_1", kToken);
  auto removed = signout_outcome(source());
  EXPECT_EQ(removed.line, "shared sign-in: signed out (record removed)\n");
  EXPECT_FALSE(removed.to_stderr);
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(server_->seen().size(), 1u);
  const std::int64_t first = marker();

  store_secret("not a record");
  auto none = signout_outcome(source());
  EXPECT_EQ(none.line, "shared sign-in: signed out (no record)\n");
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_GT(marker(), first);
  EXPECT_FALSE(stored().has_value());
  EXPECT_EQ(server_->seen().size(), 1u);
}

TEST_F(CliModesTest, SignoutBusyGoesToStandardErrorWithTwo) {
  store_record("user_1", kToken);
  auto held = acquire_device_lock(dir_, SIGNIN_LOCK_WAIT);
  ASSERT_TRUE(held.has_value());
  auto busy = signout_outcome(source(std::chrono::milliseconds(100)));
  EXPECT_EQ(busy.line, "shared sign-in: sign-out failed (busy)\n");
  EXPECT_TRUE(busy.to_stderr);
  EXPECT_EQ(busy.exit_code, 2);
  EXPECT_TRUE(stored().has_value());
}

// A sign-in directory that cannot be made is an I/O failure that says why,
// not a lock someone else holds.
TEST_F(CliModesTest, SignoutWithAnUnusableDirectorySaysWhyNotBusy) {
  store_record("user_1", kToken);
  std::ofstream(dir_) << "a file where the directory belongs";
  auto failed = signout_outcome(source(std::chrono::milliseconds(100)));
  EXPECT_EQ(failed.line, "shared sign-in: sign-out failed (io: cannot create sign-in directory " +
                             dir_.string() + ": Not a directory)\n");
  EXPECT_TRUE(failed.to_stderr);
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_TRUE(stored().has_value());
  EXPECT_TRUE(server_->seen().empty());
}

// A locked credential store that cannot be unlocked is a failure of the
// store, not an empty one: the record stays and the server is not called.
TEST_F(CliModesTest, SignoutWithALockedStoreIsNoVault) {
  // The collection stays locked for the rest of the process: a process of its own.
  if (!kavio::test::in_fresh_process({})) return;
  store_record("user_1", kToken);
  lock_login_collection();
  auto failed = signout_outcome(source());
  EXPECT_EQ(failed.line, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_TRUE(failed.to_stderr);
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_TRUE(server_->seen().empty());
  EXPECT_EQ(marker(), 0) << "the marker rose although nothing was signed out";
  EXPECT_EQ(signin_state_outcome(source()).line, "shared sign-in: signed out\n");
}

}  // namespace
}  // namespace kavio::signin::test
