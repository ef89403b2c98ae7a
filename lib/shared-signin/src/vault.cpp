#include "shared-signin/vault.hpp"

#include <libsecret/secret.h>
#include <memory>
#include <optional>

namespace kavio::signin {

namespace {

// Items are matched by "service" and "account" only: the schema name is not
// part of the search, so entries stored by other programs are found too.
const SecretSchema* vault_schema() {
  static const SecretSchema schema = {"ir.kavio.desktop.signin.Shared",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The credential-store entry: the attributes that identify it, built afresh
// for every operation and released after it.
struct VaultEntry {
  std::unique_ptr<GHashTable, HashTableUnref> attributes;
};

bool glib_string_ok(const std::string& s) {
  return s.find('\0') == std::string::npos &&
         g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

std::expected<VaultEntry, VaultError> open_vault_entry(const VaultNames& names) {
  if (!glib_string_ok(names.service) || !glib_string_ok(names.account)) {
    return std::unexpected(VaultError{"entry names are not text"});
  }
  VaultEntry entry{std::unique_ptr<GHashTable, HashTableUnref>(
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free))};
  g_hash_table_insert(entry.attributes.get(), const_cast<char*>("service"),
                      g_strdup(names.service.c_str()));
  g_hash_table_insert(entry.attributes.get(), const_cast<char*>("account"),
                      g_strdup(names.account.c_str()));
  return entry;
}

VaultError take_error(GError* error, const char* fallback) {
  VaultError out{error && error->message ? error->message : fallback};
  if (error) g_error_free(error);
  return out;
}

}  // namespace

VaultNames vault_names() {
  return VaultNames{std::string(kVaultService), std::string(kVaultAccount)};
}

std::expected<std::optional<SharedRecord>, VaultError> vault_load(const VaultNames& names) {
  auto entry = open_vault_entry(names);
  if (!entry) return std::unexpected(entry.error());

  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookupv_binary_sync(vault_schema(), entry->attributes.get(), nullptr, &error);
  if (error) {
    if (value) secret_value_unref(value);
    return std::unexpected(take_error(error, "secret lookup failed"));
  }
  if (!value) return std::optional<SharedRecord>();  // no entry

  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  const std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  if (secret.find('\0') == std::string::npos &&
      !g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) {
    return std::unexpected(VaultError{"the stored secret is not text"});
  }
  // A secret that is not a record reads as no record and stays where it is.
  return SharedRecord::from_json(secret);
}

std::expected<void, VaultError> vault_store(const VaultNames& names, std::string_view json) {
  auto entry = open_vault_entry(names);
  if (!entry) return std::unexpected(entry.error());
  if (json.find('\0') != std::string_view::npos) {
    return std::unexpected(VaultError{"the secret holds a NUL byte"});
  }
  const std::string secret(json);

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return std::unexpected(take_error(error, "no secret service"));
  std::unique_ptr<SecretService, ObjectUnref> service_ref(service);

  // An existing item, whoever wrote it, gets the new secret in place (readers
  // never see a gap); further items with the same two attributes go.
  GList* items = secret_service_search_sync(
      service, vault_schema(), entry->attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
  if (error) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(take_error(error, "secret search failed"));
  }
  if (!items) {
    const gboolean ok = secret_password_storev_sync(vault_schema(), entry->attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, kVaultLabel.data(),
                                                    secret.c_str(), nullptr, &error);
    if (!ok || error) return std::unexpected(take_error(error, "secret store failed"));
    return {};
  }
  std::optional<VaultError> failure;
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  auto* first = static_cast<SecretItem*>(items->data);
  if (!secret_item_set_secret_sync(first, value, nullptr, &error) || error) {
    failure = take_error(error, "secret store failed");
  }
  secret_value_unref(value);
  for (GList* it = items->next; it && !failure; it = it->next) {
    if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, &error) || error) {
      failure = take_error(error, "secret store failed");
    }
  }
  g_list_free_full(items, g_object_unref);
  if (failure) return std::unexpected(*failure);
  return {};
}

std::expected<void, VaultError> vault_delete(const VaultNames& names) {
  auto entry = open_vault_entry(names);
  if (!entry) return std::unexpected(entry.error());

  GError* error = nullptr;
  // FALSE without an error is the no-entry outcome: success as well.
  (void)secret_password_clearv_sync(vault_schema(), entry->attributes.get(), nullptr, &error);
  if (error) return std::unexpected(take_error(error, "secret delete failed"));
  return {};
}

}  // namespace kavio::signin
