#include "corvane/platform/linux/secret_store.hpp"

#include <libsecret/secret.h>

#include <functional>

namespace corvane::platform::linux_desktop {
namespace {

constexpr const char* generic_kind = "generic";

SecretSchema schema_for(const std::string& app_id) {
  SecretSchema schema{};
  schema.name = app_id.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[2] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[3] = {nullptr, SecretSchemaAttributeType(0)};
  return schema;
}

// Success unless libsecret reported `error` (which is then freed).
Result<void> checked(GError* error) {
  if (!error) return {};
  std::string text = error->message;
  g_error_free(error);
  return corvane::fail(text);
}

std::string attribute(GHashTable* attributes, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value ? value : "";
}

// Runs `visit` on every item of `target` (found with `flags`) until it
// returns false. Fails when the service cannot be reached or searched.
Result<void> for_each_item(const SecretSchema& schema, const std::string& target,
                           SecretSearchFlags flags, const std::function<bool(SecretItem*)>& visit) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return checked(error);
  GHashTable* attributes = secret_attributes_build(&schema, "target", target.c_str(), nullptr);
  GList* items = secret_service_search_sync(
      service, &schema, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
      nullptr, &error);
  for (GList* item = items; item; item = item->next)
    if (!visit(static_cast<SecretItem*>(item->data))) break;
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return checked(error);
}

}  // namespace

Result<std::optional<Credential>> SecretStore::read(const std::string& target) {
  const SecretSchema schema = schema_for(app_id_);
  std::optional<Credential> found;
  bool locked = false;
  auto searched = for_each_item(
      schema, target,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      [&](SecretItem* item) {
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (!value) {
          // Its collection could not be unlocked: a locked entry is not a missing one.
          locked = true;
          return false;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        GHashTable* attributes = secret_item_get_attributes(item);
        found = Credential{attribute(attributes, "user"), std::string(bytes, length),
                           attribute(attributes, "kind") == generic_kind ? CredentialKind::generic
                                                                         : CredentialKind::other};
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        return false;
      });
  if (!searched) return std::unexpected(searched.error());
  if (locked) return corvane::fail(keyring_locked);
  return found;
}

Result<void> SecretStore::write(const std::string& target, const Credential& credential) {
  const SecretSchema schema = schema_for(app_id_);
  const std::string kind = credential.kind == CredentialKind::generic ? generic_kind : "other";
  GError* error = nullptr;
  const std::string label = app_id_ + " " + target;
  SecretValue* value = secret_value_new(
      credential.secret.data(), static_cast<gssize>(credential.secret.size()), "text/plain");
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                    nullptr, &error, "target", target.c_str(), "user",
                                    credential.user_name.c_str(), "kind", kind.c_str(), nullptr);
  secret_value_unref(value);
  if (auto stored = checked(error); !stored) return stored;
  // The service replaces only an item with the very same attributes: one of
  // this target under another user name or kind goes now, after the new one
  // is safe.
  return for_each_item(schema, target, SECRET_SEARCH_NONE, [&](SecretItem* item) {
    GHashTable* attributes = secret_item_get_attributes(item);
    const bool other = attribute(attributes, "user") != credential.user_name ||
                       attribute(attributes, "kind") != kind;
    g_hash_table_unref(attributes);
    if (other) secret_item_delete_sync(item, nullptr, nullptr);
    return true;
  });
}

Result<void> SecretStore::remove(const std::string& target) {
  const SecretSchema schema = schema_for(app_id_);
  GError* error = nullptr;
  secret_password_clear_sync(&schema, nullptr, &error, "target", target.c_str(), nullptr);
  return checked(error);
}

}  // namespace corvane::platform::linux_desktop
