#include "corvane/platform/linux/secret_store.hpp"

#include <libsecret/secret.h>

#include <vector>

#include "promptless_secret_service.hpp"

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

bool generic(SecretItem* item) {
  GHashTable* attributes = secret_item_get_attributes(item);
  const bool own = attribute(attributes, "kind") == generic_kind;
  g_hash_table_unref(attributes);
  return own;
}

// The items of `target` (with their secrets when asked and unlocked), the
// program's own generic ones first; never unlocking anything.
class TargetItems {
 public:
  ~TargetItems() {
    g_list_free_full(items_, g_object_unref);
    if (service_) g_object_unref(service_);
  }
  Result<void> find(const SecretSchema& schema, const std::string& target,
                    SecretSearchFlags flags) {
    GError* error = nullptr;
    service_ = open_promptless_secret_service(&error);
    if (!service_) return checked(error);
    GHashTable* attributes = secret_attributes_build(&schema, "target", target.c_str(), nullptr);
    items_ = secret_service_search_sync(service_, &schema, attributes,
                                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
                                        nullptr, &error);
    g_hash_table_unref(attributes);
    if (auto searched = checked(error); !searched) return searched;
    for (GList* item = items_; item; item = item->next)
      (generic(static_cast<SecretItem*>(item->data)) ? own_ : others_)
          .push_back(static_cast<SecretItem*>(item->data));
    return {};
  }
  SecretService* service() const { return service_; }
  const std::vector<SecretItem*>& own() const { return own_; }
  const std::vector<SecretItem*>& others() const { return others_; }

 private:
  SecretService* service_ = nullptr;
  GList* items_ = nullptr;
  std::vector<SecretItem*> own_;
  std::vector<SecretItem*> others_;
};

Result<void> delete_item(SecretItem* item) {
  GError* error = nullptr;
  secret_item_delete_sync(item, nullptr, &error);
  return checked(error);
}

}  // namespace

Result<std::optional<Credential>> SecretStore::read(const std::string& target) {
  const SecretSchema schema = schema_for(app_id_);
  TargetItems items;
  if (auto searched = items.find(schema, target, SECRET_SEARCH_LOAD_SECRETS); !searched)
    return std::unexpected(searched.error());
  // The program's own entry if there is one; else what stands under its name.
  SecretItem* item = !items.own().empty()      ? items.own().front()
                     : !items.others().empty() ? items.others().front()
                                               : nullptr;
  if (!item) return std::nullopt;
  SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
  // A locked entry is not a missing one.
  if (!value) return corvane::fail(keyring_locked);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  GHashTable* attributes = secret_item_get_attributes(item);
  Credential found{attribute(attributes, "user"), std::string(bytes, length),
                   generic(item) ? CredentialKind::generic : CredentialKind::other};
  g_hash_table_unref(attributes);
  secret_value_unref(value);
  return found;
}

Result<void> SecretStore::write(const std::string& target, const Credential& credential) {
  const SecretSchema schema = schema_for(app_id_);
  const std::string kind = credential.kind == CredentialKind::generic ? generic_kind : "other";
  GError* error = nullptr;
  SecretService* service = open_promptless_secret_service(&error);
  if (!service) return checked(error);
  const std::string label = app_id_ + " " + target;
  SecretValue* value = secret_value_new(
      credential.secret.data(), static_cast<gssize>(credential.secret.size()), "text/plain");
  GHashTable* attributes =
      secret_attributes_build(&schema, "target", target.c_str(), "user",
                              credential.user_name.c_str(), "kind", kind.c_str(), nullptr);
  secret_service_store_sync(service, &schema, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                            value, nullptr, &error);
  g_hash_table_unref(attributes);
  secret_value_unref(value);
  g_object_unref(service);
  if (auto stored = checked(error); !stored) return stored;
  // The service replaces only an item with the very same attributes: one of
  // this target under another user name or kind goes now, after the new one
  // is safe.
  TargetItems items;
  if (auto searched = items.find(schema, target, SECRET_SEARCH_NONE); !searched) return searched;
  for (const auto& group : {items.own(), items.others()})
    for (SecretItem* item : group) {
      GHashTable* found = secret_item_get_attributes(item);
      const bool other =
          attribute(found, "user") != credential.user_name || attribute(found, "kind") != kind;
      g_hash_table_unref(found);
      if (other) (void)delete_item(item);
    }
  return {};
}

Result<void> SecretStore::remove(const std::string& target) {
  const SecretSchema schema = schema_for(app_id_);
  TargetItems items;
  if (auto searched = items.find(schema, target, SECRET_SEARCH_NONE); !searched) return searched;
  // Only the program's own entry, the one `read` gives; whatever else stands
  // under the name is not its to delete. A locked one cannot be deleted,
  // and is not gone.
  for (SecretItem* item : items.own())
    if (secret_item_get_locked(item)) return corvane::fail(keyring_locked);
  for (SecretItem* item : items.own())
    if (auto deleted = delete_item(item); !deleted) return deleted;
  return {};
}

}  // namespace corvane::platform::linux_desktop
