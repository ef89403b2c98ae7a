// The shared record's entry in the desktop's Secret Service.
//
// One item per (service, account), with exactly those two attributes, in the
// default collection. Items are found by the two attributes alone, so an entry
// written by another app of the family (or by secret-tool) is read, replaced
// and deleted like one of ours. Nothing is cached: every call goes to the
// service. The calls take no lock; read-modify-write callers hold device.lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/record.hpp"

namespace kavio::signin {

struct VaultNames {
  std::string service;
  std::string account;
};

inline constexpr std::string_view kVaultService = "ir.kavio.desktop.signin";
inline constexpr std::string_view kVaultAccount = "shared";
inline constexpr std::string_view kVaultLabel = "Kavio shared sign-in";

// The Secret Service's own description of a failure. Callers map it to their
// own word; the text is never shown, printed or logged.
struct VaultError {
  std::string text;
};

VaultNames vault_names();

// A record; std::nullopt when there is no entry or its secret is not a valid
// record (that secret is left in place); or the service's failure.
std::expected<std::optional<SharedRecord>, VaultError> vault_load(const VaultNames& names);

// Replaces the entry's secret with `json` (SharedRecord::to_json of a record).
std::expected<void, VaultError> vault_store(const VaultNames& names, std::string_view json);

// Removes the entry; no entry is success too.
std::expected<void, VaultError> vault_delete(const VaultNames& names);

}  // namespace kavio::signin
