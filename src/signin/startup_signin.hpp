// The start-up sign-in: hands a shared session to the panel through a ticket.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "signin/signin_source.hpp"

namespace kavio::signin {

// Why the start-up did not hand off.
enum class StartupOutcome {
  NoRecord = 0,  // no valid record stored
  Refused = 1,   // 401/403 to the refresh or the ticket; the record is deleted
  Offline = 2,   // any other failure of either request
  Busy = 3,      // device.lock not taken in time
  NoVault = 4,   // credential store failed, or the rotated record is invalid
  Io = 5,        // the sign-in directory cannot be used
};

// "no-record", "refused", "offline", "busy", "no-vault", "io".
std::string_view startup_outcome_word(StartupOutcome outcome);

struct StartupFailure {
  StartupOutcome outcome;
  std::string why;  // Io only: lock_failure_text, "io: " and what could not be used and why
};

// The outcome's word; for Io, why.
std::string startup_failure_text(const StartupFailure& failure);

// With the shared sign-in on: records the current sign-out marker in
// LAST_SEEN_SIGNOUT, then, under device.lock for the whole exchange, rotates
// the stored refresh token, stores the rotated record and mints a ticket.
// Gives the hand-off address (whose next path is the panel address's) or why
// there is none. Writes no log line.
std::expected<std::string, StartupFailure> startup_handoff(const SigninContext& context,
                                                           const std::string& panel_address);

// Returns the start address of window "main": the server's hand-off address, or
// a copy of the panel address. Never fails; writes one sign-in log line.
std::string startup_signin(const std::string& panel_address, const SigninSource& source);
std::string startup_signin(const std::string& panel_address);

}  // namespace kavio::signin
