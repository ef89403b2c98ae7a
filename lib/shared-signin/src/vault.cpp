#include "shared-signin/vault.hpp"

#include <libsecret/secret.h>
#include <memory>
#include <optional>

#include "shared-signin/text.hpp"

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

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Every item carrying the entry's two attributes, in any collection, after
// asking the service to unlock the locked ones (which may show the desktop's
// prompt). An item that stays locked cannot be read, replaced or deleted, so
// it is a failure of the store, never a missing entry.
std::expected<ItemList, VaultError> find_unlocked_items(const VaultEntry& entry,
                                                        SecretSearchFlags extra) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return std::unexpected(take_error(error, "no secret service"));
  std::unique_ptr<SecretService, ObjectUnref> service_ref(service);

  ItemList items(secret_service_search_sync(
      service, vault_schema(), entry.attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra), nullptr,
      &error));
  if (error) return std::unexpected(take_error(error, "secret search failed"));
  for (GList* it = items.get(); it; it = it->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(it->data))) {
      return std::unexpected(VaultError{"the credential store is locked"});
    }
  }
  return items;
}

}  // namespace

VaultNames vault_names() {
  return VaultNames{std::string(kVaultService), std::string(kVaultAccount)};
}

std::expected<std::optional<SharedRecord>, VaultError> vault_load(const VaultNames& names) {
  auto entry = open_vault_entry(names);
  if (!entry) return std::unexpected(entry.error());
  auto items = find_unlocked_items(*entry, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::unexpected(items.error());
  GList* list = items->get();
  if (!list) return std::optional<SharedRecord>();  // no entry

  auto* item = static_cast<SecretItem*>(list->data);
  SecretValue* value = secret_item_get_secret(item);
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error) || error) {
      return std::unexpected(take_error(error, "secret lookup failed"));
    }
    value = secret_item_get_secret(item);
    if (!value) return std::unexpected(VaultError{"the item has no secret"});
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  const std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  // A secret that cannot be decoded into text is a failure of the store; NUL
  // is a character like any other.
  if (!text::is_utf8(secret)) return std::unexpected(VaultError{"the stored secret is not text"});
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

  auto items = find_unlocked_items(*entry, SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(items.error());
  GList* list = items->get();
  GError* error = nullptr;
  if (!list) {
    const gboolean ok = secret_password_storev_sync(vault_schema(), entry->attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, kVaultLabel.data(),
                                                    secret.c_str(), nullptr, &error);
    if (!ok || error) return std::unexpected(take_error(error, "secret store failed"));
    return {};
  }
  // An existing item, whoever wrote it, gets the new secret in place (readers
  // never see a gap); further items with the same two attributes go.
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const gboolean set =
      secret_item_set_secret_sync(static_cast<SecretItem*>(list->data), value, nullptr, &error);
  secret_value_unref(value);
  if (!set || error) return std::unexpected(take_error(error, "secret store failed"));
  for (GList* it = list->next; it; it = it->next) {
    if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, &error) || error) {
      return std::unexpected(take_error(error, "secret store failed"));
    }
  }
  return {};
}

std::expected<void, VaultError> vault_delete(const VaultNames& names) {
  auto entry = open_vault_entry(names);
  if (!entry) return std::unexpected(entry.error());
  auto items = find_unlocked_items(*entry, SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(items.error());
  // No item is the no-entry outcome: success as well.
  for (GList* it = items->get(); it; it = it->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, &error) || error) {
      return std::unexpected(take_error(error, "secret delete failed"));
    }
  }
  return {};
}

}  // namespace kavio::signin
