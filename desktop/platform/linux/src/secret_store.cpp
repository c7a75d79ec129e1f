#include "corvane/platform/linux/secret_store.hpp"

#include <libsecret/secret.h>

namespace corvane::platform::linux_desktop {
namespace {

SecretSchema schema_for(const std::string& app_id) {
  SecretSchema schema{};
  schema.name = app_id.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {nullptr, SecretSchemaAttributeType(0)};
  return schema;
}

// Success unless libsecret reported `error` (which is then freed).
Result<void> checked(GError* error) {
  if (!error) return {};
  std::string text = error->message;
  g_error_free(error);
  return corvane::fail(text);
}

// Whether an entry for `target` exists at all. The look-up finds nothing
// for an entry whose collection could not be unlocked, as if it were
// missing; the search does not try to unlock.
bool entry_exists(const SecretSchema& schema, const std::string& target) {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return false;
  GHashTable* attributes = secret_attributes_build(&schema, "target", target.c_str(), nullptr);
  GList* items =
      secret_service_search_sync(service, &schema, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  const bool found = items != nullptr;
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return found;
}

}  // namespace

Result<std::optional<std::string>> SecretStore::read(const std::string& target) {
  const SecretSchema schema = schema_for(app_id_);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(&schema, nullptr, &error, "target", target.c_str(), nullptr);
  std::optional<std::string> value;
  if (secret) {
    value = std::string(secret);
    secret_password_free(secret);
  }
  if (auto failed = checked(error); !failed) return std::unexpected(failed.error());
  if (!value && entry_exists(schema, target)) return corvane::fail(keyring_locked);
  return value;
}

Result<void> SecretStore::write(const std::string& target, const std::string& secret) {
  const SecretSchema schema = schema_for(app_id_);
  GError* error = nullptr;
  const std::string label = app_id_ + " " + target;
  secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                             nullptr, &error, "target", target.c_str(), nullptr);
  return checked(error);
}

Result<void> SecretStore::remove(const std::string& target) {
  const SecretSchema schema = schema_for(app_id_);
  GError* error = nullptr;
  secret_password_clear_sync(&schema, nullptr, &error, "target", target.c_str(), nullptr);
  return checked(error);
}

}  // namespace corvane::platform::linux_desktop
