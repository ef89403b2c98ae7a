// Where the sign-in operations find the shared state: the credential-store
// entry, the sign-in directory, the lock wait and the sign-in API client.
// The program always uses default_signin_source(); tests point a source at
// their own vault service, directory and local server.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "shared-signin/context.hpp"

namespace kavio::signin {

struct SigninSource {
  VaultNames names;
  std::optional<std::filesystem::path> dir;  // none: signin_dir(), computed at each use
  std::chrono::nanoseconds lock_wait = SIGNIN_LOCK_WAIT;
  std::optional<SigninHttpClient> client;  // none: a new signin_http_client() per context
};

// vault_names(), signin_dir() at each use, SIGNIN_LOCK_WAIT, signin_http_client().
SigninSource default_signin_source();

std::filesystem::path source_dir(const SigninSource& source);

// A new context for one operation in `dir`.
SigninContext source_context(const SigninSource& source, std::filesystem::path dir);
// The same in source_dir().
SigninContext source_context(const SigninSource& source);

// A valid record is stored in the source's entry; a failing store reads as none.
bool shared_record_stored(const SigninSource& source);

}  // namespace kavio::signin
