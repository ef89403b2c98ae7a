/*
 * Bundles what a sign-in works with; the directory comes from signin_dir() unless the caller
 * passes one.
 */
#include "shared-signin/context.hpp"

namespace kavio::signin {

SigninContext signin_context(std::filesystem::path dir) {
  return SigninContext{vault_names(), std::move(dir), SIGNIN_LOCK_WAIT, signin_http_client()};
}

SigninContext signin_context() {
  return signin_context(signin_dir());
}

}  // namespace kavio::signin
