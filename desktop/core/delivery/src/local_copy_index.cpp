/*
 * Remembers which file a URL was downloaded to, keyed by the URL's path parameter. Storing and
 * looking up rely on keys made by the same function, so URLs that differ elsewhere share an entry,
 * and a newer file replaces the older one.
 */
#include "corvane/delivery/local_copy_index.hpp"

#include <algorithm>

#include "corvane/form_urlencoded.hpp"
#include "corvane/url.hpp"

namespace corvane::delivery::share {

std::optional<std::string> local_copy_key(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->query) return std::nullopt;
  for (auto& [name, value] : form::parse(*parsed->query)) {
    if (name != "path") continue;
    if (value.empty()) return std::nullopt;
    // Both slash styles give one key: a\b and a/b meet in the same entry.
    std::ranges::replace(value, '\\', '/');
    return std::move(value);
  }
  return std::nullopt;
}

void remember_local_copy(LocalCopyIndex& index, std::string_view url,
                         const std::filesystem::path& file) {
  auto key = local_copy_key(url);
  if (!key) return;
  (void)index.copies.with([&](auto& copies) { copies.insert_or_assign(std::move(*key), file); });
}

std::optional<std::filesystem::path> find_local_copy(LocalCopyIndex& index,
                                                     const std::string& key) {
  auto found = index.copies.with([&](auto& copies) -> std::optional<std::filesystem::path> {
    const auto it = copies.find(key);
    if (it == copies.end()) return std::nullopt;
    return it->second;
  });
  // The outer optional belongs to the access, the inner to the lookup; either being empty means no
  // copy.
  return found ? std::move(*found) : std::nullopt;
}

}  // namespace corvane::delivery::share
