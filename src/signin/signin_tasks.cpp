#include "signin/signin_tasks.hpp"

#include "signin/sign_out.hpp"
#include "signin/signin_log.hpp"

namespace kavio::signin {

namespace {

// Decodes one UTF-8 code point at s[i]; malformed bytes count as a non-space.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80           ? 1
                    : (b0 >> 5) == 0x6  ? 2
                    : (b0 >> 4) == 0xE  ? 3
                    : (b0 >> 3) == 0x1E ? 4
                                        : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b0 : (b0 & (0xFF >> (len + 1)));
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Redeems the ticket and stores the granted record; the caller holds the lock.
std::expected<bool, SigninError> redeem_and_store(const SigninContext& context,
                                                  const std::string& ticket) {
  auto grant = redeem_ticket(context.client, ticket);
  if (!grant) return std::unexpected(from_net_error(grant.error()));
  auto record = SharedRecord::create(grant->user_id, grant->refresh_token);
  if (!record) return std::unexpected(no_vault_error());
  if (!vault_store(context.names, record->to_json())) return std::unexpected(no_vault_error());
  return true;
}

std::expected<bool, SigninError> mint_locked(const SigninContext& context,
                                             const std::string& access) {
  if (trims_to_empty(access)) return std::unexpected(message_error("bad-token"));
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
  text += result ? ": shared record written" : ": " + signin_error_word(result.error());
  signin_log(text);
  return result;
}

}  // namespace

bool trims_to_empty(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_unicode_space(next_code_point(text, i))) return false;
  }
  return true;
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
  auto removed = sign_out_everywhere(context);
  if (!removed) {
    signin_log("forget: " + signin_error_word(removed.error()));
  } else {
    signin_log(*removed ? "forget: record removed" : "forget: no record");
  }
  return removed;
}

}  // namespace kavio::signin
