/*
 * Chooses the first address of the main window. startup_handoff tries to turn the stored record
 * into a server hand-off address: it refreshes the session, stores the rotated token and mints a
 * ticket, all under one lock. startup_signin wraps it, logs the outcome and falls back to the
 * panel address on every failure.
 */
#include "signin/startup_signin.hpp"

#include "shared-signin/handoff.hpp"
#include "signin/signin_error.hpp"
#include "signin/signin_log.hpp"

namespace kavio::signin {

namespace {

// A refused refresh or ticket ends the stored sign-in; any other failure
// keeps it for the next start.
StartupFailure after_request_failure(const SigninContext& context, NetError error) {
  // Both callers still hold the device lock, so the deletion below is covered by it. The result of
  // the deletion is ignored: the outcome is Refused either way.
  if (error != NetError::Refused) return {StartupOutcome::Offline, {}};
  (void)vault_delete(context.names);
  return {StartupOutcome::Refused, {}};
}

}  // namespace

std::string_view startup_outcome_word(StartupOutcome outcome) {
  switch (outcome) {
    case StartupOutcome::NoRecord:
      return "no-record";
    case StartupOutcome::Refused:
      return "refused";
    case StartupOutcome::Offline:
      return "offline";
    case StartupOutcome::Busy:
      return "busy";
    case StartupOutcome::NoVault:
      return "no-vault";
    case StartupOutcome::Io:
      return "io";
  }
  // Reached only by a value outside the enumerators.
  return "offline";
}

std::string startup_failure_text(const StartupFailure& failure) {
  // The stored text already begins with "io: ", so the outcome's word is not added.
  if (failure.outcome == StartupOutcome::Io) return failure.why;
  return std::string(startup_outcome_word(failure.outcome));
}

std::expected<std::string, StartupFailure> startup_handoff(const SigninContext& context,
                                                           const std::string& panel_address) {
  // A sign-out older than this process is never acted on by the watch.
  LAST_SEEN_SIGNOUT.exchange(read_signed_out_at(context.dir));

  // Held from the load to the ticket because the refresh replaces the token: another app reading
  // between refresh and store would pick up the old one.
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) {
    if (lock.error().kind == LockError::Kind::Busy) {
      return std::unexpected(StartupFailure{StartupOutcome::Busy, {}});
    }
    return std::unexpected(StartupFailure{StartupOutcome::Io, lock_failure_text(lock.error())});
  }

  auto loaded = vault_load(context.names);
  if (!loaded) return std::unexpected(StartupFailure{StartupOutcome::NoVault, {}});
  // The store worked but holds no valid record, which is kept apart from a store failure.
  if (!*loaded) return std::unexpected(StartupFailure{StartupOutcome::NoRecord, {}});
  // Refers into `loaded`, which must stay alive and unchanged while the stored user id and token
  // are in use.
  const SharedRecord& stored = **loaded;

  auto tokens = refresh_session(context.client, stored.refresh_token);
  if (!tokens) return std::unexpected(after_request_failure(context, tokens.error()));

  // The user id stays the stored one; the reply only rotates the token.
  auto rotated = SharedRecord::create(stored.user_id, tokens->refresh_token);
  if (!rotated) return std::unexpected(StartupFailure{StartupOutcome::NoVault, {}});
  // Stored before the ticket is requested, so if that request ends as Offline, the next start
  // finds the new token and not the used one.
  if (!vault_store(context.names, rotated->to_json())) {
    return std::unexpected(StartupFailure{StartupOutcome::NoVault, {}});
  }

  auto ticket = mint_ticket(context.client, tokens->access_token);
  // A refusal at this point deletes the rotated record stored just above.
  if (!ticket) return std::unexpected(after_request_failure(context, ticket.error()));

  std::string address =
      session_url(context.client.api_base, *ticket, normalize_next(panel_address));
  release_device_lock(*lock);
  return address;
}

std::string startup_signin(const std::string& panel_address, const SigninSource& source) {
  if (!shared_signin_enabled()) {
    // The store and the lock are not touched and LAST_SEEN_SIGNOUT keeps its value;
    // start_signout_triggers starts nothing in this state either.
    signin_log("start: off");
    return panel_address;
  }
  // The lock is let go inside, on every path, before the line is written.
  auto handoff = startup_handoff(source_context(source), panel_address);
  if (!handoff) {
    // A lock that was not free in time, for example, reads "start: own sign-in (busy)".
    signin_log("start: own sign-in (" + startup_failure_text(handoff.error()) + ")");
    return panel_address;
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return std::move(*handoff);
}

std::string startup_signin(const std::string& panel_address) {
  return startup_signin(panel_address, default_signin_source());
}

}  // namespace kavio::signin
