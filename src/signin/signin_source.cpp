/*
 * Turns a source into the concrete context that one operation works in. A missing directory or
 * client is filled in when the context is built, not when the source is made.
 */
#include "signin/signin_source.hpp"

namespace kavio::signin {

SigninSource default_signin_source() {
  return SigninSource{vault_names(), std::nullopt, SIGNIN_LOCK_WAIT, std::nullopt};
}

std::filesystem::path source_dir(const SigninSource& source) {
  return source.dir ? *source.dir : signin_dir();
}

SigninContext source_context(const SigninSource& source, std::filesystem::path dir) {
  return SigninContext{source.names, std::move(dir), source.lock_wait,
                       source.client ? *source.client : signin_http_client()};
}

SigninContext source_context(const SigninSource& source) {
  return source_context(source, source_dir(source));
}

bool shared_record_stored(const SigninSource& source) {
  auto loaded = vault_load(source.names);
  // A store failure and an empty entry both give false, so callers cannot tell them apart here.
  return loaded && loaded->has_value();
}

}  // namespace kavio::signin
