/*
 * Ends the shared sign-in in a fixed order under the device lock: revoke at the server, delete the
 * credential, then raise the sign-out marker. The marker comes last, so a failing store never
 * signals a sign-out to the watches.
 */
#include "signin/sign_out.hpp"

namespace kavio::signin {

std::expected<bool, SigninError> sign_out_everywhere(const SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(from_lock_error(lock.error()));

  auto loaded = vault_load(context.names);
  if (!loaded) return std::unexpected(no_vault_error());
  const bool had_record = loaded->has_value();
  // The outcome of this request is not looked at, so the local credential is deleted even when the
  // server gave no answer.
  if (had_record) logout_everywhere(context.client, (*loaded)->refresh_token);

  // Also clears a stored secret that is not a valid record.
  if (!vault_delete(context.names)) return std::unexpected(no_vault_error());
  bump_signed_out_at(context.dir);
  release_device_lock(*lock);
  return had_record;
}

}  // namespace kavio::signin
