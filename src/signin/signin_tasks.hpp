// The sign-in work that the page commands hand to the blocking pool. Each task
// works in one context (built for it alone) and writes its own log line.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/context.hpp"
#include "signin/signin_error.hpp"

namespace kavio::signin {

// True when the text is empty or only Unicode white space.
bool trims_to_empty(std::string_view text);

// Turns the page's access token into the shared record: under device.lock,
// mints a ticket with the token exactly as given, redeems it and stores the
// granted record. "bad-token" (nothing locked or sent) when the token is blank.
// Logs "mint: shared record written" or "mint: {word}".
std::expected<bool, SigninError> mint_shared_record_task(const SigninContext& context,
                                                         const std::string& access);

// Adopts a ticket handed to the page: under device.lock, redeems it exactly as
// given and stores the granted record. "bad-ticket" when the ticket is blank.
// Logs "adopt: shared record written" or "adopt: {word}".
std::expected<bool, SigninError> adopt_ticket_task(const SigninContext& context,
                                                   const std::string& ticket);

// sign_out_everywhere, logging "forget: record removed", "forget: no record" or
// "forget: {word}".
std::expected<bool, SigninError> forget_shared_record_task(const SigninContext& context);

}  // namespace kavio::signin
