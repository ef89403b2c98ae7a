// What one sign-in operation works with. A context lives for one operation.
#pragma once

#include <chrono>
#include <filesystem>

#include "shared-signin/directory.hpp"
#include "shared-signin/net.hpp"
#include "shared-signin/vault.hpp"

namespace kavio::signin {

struct SigninContext {
  VaultNames names;
  std::filesystem::path dir;
  std::chrono::nanoseconds lock_wait;
  SigninHttpClient client;
};

// vault_names(), `dir`, SIGNIN_LOCK_WAIT, signin_http_client().
SigninContext signin_context(std::filesystem::path dir);
// The same with signin_dir().
SigninContext signin_context();

}  // namespace kavio::signin
