// Why a sign-in operation failed, as the page or the command line is told.
#pragma once

#include <string>

#include "shared-signin/directory.hpp"
#include "shared-signin/net.hpp"

namespace kavio::signin {

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Message };
  Kind kind;
  // Message only: "bad-token", "bad-ticket", "unavailable", "bad-reply", or
  // the text of a sign-in directory that cannot be used.
  std::string message;
};

// "busy", "refused", "no-vault", or the message itself.
std::string signin_error_word(const SigninError& error);

SigninError busy_error();
SigninError no_vault_error();
SigninError message_error(std::string message);

// A lock not taken in time is Busy; a sign-in directory that cannot be used
// is Message with lock_failure_text.
SigninError from_lock_error(const LockError& error);
// "busy", or "io: " followed by what could not be used and why.
std::string lock_failure_text(const LockError& error);
// Refused stays Refused; Unavailable and BadReply become their messages.
SigninError from_net_error(NetError error);

}  // namespace kavio::signin
