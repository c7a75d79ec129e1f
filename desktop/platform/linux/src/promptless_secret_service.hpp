#pragma once
// A connection to the Secret Service that never puts a prompt before the
// person: whatever the service would ask (unlock a collection, create one,
// confirm a deletion) is dismissed at once and the call fails with
// `prompt_refused`. Keyring calls are then short round trips that no
// dialog can hold, wherever they are made from.

#include <libsecret/secret.h>

namespace corvane::platform::linux_desktop {

inline constexpr const char* prompt_refused = "the keyring asked for a prompt, which is not shown";

// A new reference to a connection (open it for each use), or nothing with `error` set.
SecretService* open_promptless_secret_service(GError** error);

}  // namespace corvane::platform::linux_desktop
