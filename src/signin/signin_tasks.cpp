/*
 * Carries out the three sign-in jobs: mint, adopt and forget. Minting first exchanges the access
 * token for a ticket, then joins adoption in redeem_and_store, which turns a ticket into the
 * stored record. The locked helpers do the work, and their callers log the result once the lock is
 * free. Forgetting leaves the locking to sign_out_everywhere.
 */
#include "signin/signin_tasks.hpp"

#include "shared-signin/text.hpp"
#include "signin/sign_out.hpp"
#include "signin/signin_log.hpp"

namespace kavio::signin {

namespace {

// Redeems the ticket and stores the granted record; the caller holds the lock.
std::expected<bool, SigninError> redeem_and_store(const SigninContext& context,
                                                  const std::string& ticket) {
  auto grant = redeem_ticket(context.client, ticket);
  if (!grant) return std::unexpected(from_net_error(grant.error()));
  // A grant that does not form a valid record is reported as "no-vault", just like a failed store.
  // It returns before vault_store, so whatever was stored earlier stays.
  auto record = SharedRecord::create(grant->user_id, grant->refresh_token);
  if (!record) return std::unexpected(no_vault_error());
  if (!vault_store(context.names, record->to_json())) return std::unexpected(no_vault_error());
  return true;
}

std::expected<bool, SigninError> mint_locked(const SigninContext& context,
                                             const std::string& access) {
  // Tested before the lock, so a blank token costs neither a wait nor a request. Trimming serves
  // only this test; the token itself is sent with any surrounding spaces.
  if (trims_to_empty(access)) return std::unexpected(message_error("bad-token"));
  // The lock object lives until the function returns, so it covers both requests and the store,
  // and the error returns let it go as well.
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(from_lock_error(lock.error()));
  auto ticket = mint_ticket(context.client, access);
  if (!ticket) return std::unexpected(from_net_error(ticket.error()));
  return redeem_and_store(context, *ticket);
}

std::expected<bool, SigninError> adopt_locked(const SigninContext& context,
                                              const std::string& ticket) {
  if (trims_to_empty(ticket)) return std::unexpected(message_error("bad-ticket"));
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(from_lock_error(lock.error()));
  return redeem_and_store(context, ticket);
}

// Logs "{prefix}: shared record written" or "{prefix}: {word}".
std::expected<bool, SigninError> logged(std::string_view prefix,
                                        std::expected<bool, SigninError> result) {
  std::string text(prefix);
  // This tests whether there is a value, not whether the bool is true; the locked helpers never
  // succeed with false. With prefix "mint" and a Busy error the text is "mint: busy".
  text += result ? ": shared record written" : ": " + signin_error_word(result.error());
  signin_log(text);
  return result;
}

}  // namespace

bool trims_to_empty(std::string_view text) {
  return text::trim_unicode_space(text).empty();
}

std::expected<bool, SigninError> mint_shared_record_task(const SigninContext& context,
                                                         const std::string& access) {
  // The lock is let go when mint_locked returns, before the line is written.
  return logged("mint", mint_locked(context, access));
}

std::expected<bool, SigninError> adopt_ticket_task(const SigninContext& context,
                                                   const std::string& ticket) {
  return logged("adopt", adopt_locked(context, ticket));
}

std::expected<bool, SigninError> forget_shared_record_task(const SigninContext& context) {
  // The lock is taken and released inside this call, so the log line is written without holding
  // it.
  auto removed = sign_out_everywhere(context);
  if (!removed) {
    signin_log("forget: " + signin_error_word(removed.error()));
  } else {
    // A missing record is a success with the value false; only the wording of the line differs.
    signin_log(*removed ? "forget: record removed" : "forget: no record");
  }
  return removed;
}

}  // namespace kavio::signin
