#pragma once
// Documents of the box already on this disk, remembered in memory by their
// box path (the "path" query parameter of the document's address) so that
// sharing or opening one needs no second fetch. Entries are replaced, never
// removed. An unusable lock means nothing is entered or found, silently.
// Any thread; the lock is held for one lookup or one insert.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/delivery/states.hpp"

namespace corvane::delivery::share {

// The first "path" query parameter, form-decoded, with "\" turned into "/";
// none when the address does not parse or the value is missing or empty.
// Scheme, host, port and the other parameters do not matter.
std::optional<std::string> local_copy_key(std::string_view url);

// Enters `file` under the address's key (replacing an earlier path); does
// nothing for an address without a key.
void remember_local_copy(LocalCopyIndex& index, std::string_view url,
                         const std::filesystem::path& file);

// The path entered under `key`, if any.
std::optional<std::filesystem::path> find_local_copy(LocalCopyIndex& index, const std::string& key);

}  // namespace corvane::delivery::share
