// Ending the shared sign-in for the whole family of apps.
#pragma once

#include <expected>

#include "shared-signin/context.hpp"
#include "signin/signin_error.hpp"

namespace kavio::signin {

// Under device.lock: revokes the stored refresh token at the server (when a
// valid record is stored), deletes the credential whatever it held, and raises
// signed-out-at. True when a valid record was present. Fails only with Busy
// (nothing changed) or NoVault (the store failed; the marker is not raised).
std::expected<bool, SigninError> sign_out_everywhere(const SigninContext& context);

}  // namespace kavio::signin
