/*
 * Translates lock and network failures into SigninError and then into the short words that replies
 * and log lines carry. Only the Message kind uses the text field; the other kinds leave it empty
 * and have fixed words.
 */
#include "signin/signin_error.hpp"

namespace kavio::signin {

std::string signin_error_word(const SigninError& error) {
  switch (error.kind) {
    case SigninError::Kind::Busy:
      return "busy";
    case SigninError::Kind::Refused:
      return "refused";
    case SigninError::Kind::NoVault:
      return "no-vault";
    case SigninError::Kind::Message:
      return error.message;
  }
  // Reached only by a kind outside the enumerators. Having no default case lets the compiler warn
  // when a new kind is not handled above.
  return error.message;
}

SigninError busy_error() {
  return {SigninError::Kind::Busy, {}};
}

SigninError no_vault_error() {
  return {SigninError::Kind::NoVault, {}};
}

SigninError message_error(std::string message) {
  return {SigninError::Kind::Message, std::move(message)};
}

std::string lock_failure_text(const LockError& error) {
  if (error.kind == LockError::Kind::Busy) return "busy";
  return "io: " + error.text;
}

SigninError from_lock_error(const LockError& error) {
  if (error.kind == LockError::Kind::Busy) return busy_error();
  // Busy has already returned, so the text here begins with "io: ".
  return message_error(lock_failure_text(error));
}

SigninError from_net_error(NetError error) {
  switch (error) {
    case NetError::Refused:
      return {SigninError::Kind::Refused, {}};
    case NetError::Unavailable:
      return message_error("unavailable");
    case NetError::BadReply:
      return message_error("bad-reply");
  }
  return message_error("unavailable");
}

}  // namespace kavio::signin
