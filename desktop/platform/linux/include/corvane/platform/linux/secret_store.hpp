#pragma once
// Secrets in the desktop keyring through libsecret (the Secret Service),
// one item per target under the application identifier's schema, labelled
// with the identifier and the target; the user name and the kind are two
// more attributes of the item ("user", and "kind": "generic" for the
// program's own entries, anything else or none is another kind). `read`
// gives the program's own entry of a target, else whatever other stands
// there; `remove` deletes the own entry only. Nothing is ever unlocked and
// no prompt is shown: calls are short round trips. Fails with libsecret's
// text when no keyring answers or the keyring would have to ask the person,
// and with `keyring_locked` when the entry is there but its collection is
// locked: a locked entry is neither a missing nor a deleted one. Any thread
// (calls block).

#include "corvane/platform/desktop_services.hpp"

namespace corvane::platform::linux_desktop {

inline constexpr const char* keyring_locked = "the keyring holding this secret is locked";

class SecretStore final : public CredentialStore {
 public:
  explicit SecretStore(std::string app_id) : app_id_(std::move(app_id)) {}
  Result<std::optional<Credential>> read(const std::string& target) override;
  Result<void> write(const std::string& target, const Credential& credential) override;
  Result<void> remove(const std::string& target) override;

 private:
  std::string app_id_;
};

}  // namespace corvane::platform::linux_desktop
