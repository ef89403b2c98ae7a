// Why a sign-in operation failed, as the page or the command line is told.
#pragma once

#include <string>

#include "shared-signin/directory.hpp"
#include "shared-signin/net.hpp"

namespace kavio::signin {

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Message };
  Kind kind;
  std::string message;  // Message only: "bad-token", "bad-ticket", "unavailable", "bad-reply"
};

// "busy", "refused", "no-vault", or the message itself.
std::string signin_error_word(const SigninError& error);

SigninError busy_error();
SigninError no_vault_error();
SigninError message_error(std::string message);

// Any lock failure is Busy.
SigninError from_lock_error(const LockError& error);
// Refused stays Refused; Unavailable and BadReply become their messages.
SigninError from_net_error(NetError error);

}  // namespace kavio::signin
