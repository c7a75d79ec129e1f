#pragma once
// The life of a prepared front-end bundle after preparation: activation
// makes it the bundle the program serves from its next start, on trial until
// it reports its boot; the asset provider loads the active bundle once at
// start-up. Every use of a stored bundle checks it again: the stored
// envelope's signature by the update key, its manifest naming this archive,
// the archive's digest and length and every file in it.
//
// Threads: any; both block on the disk. Activation holds `STATE_LOCK` across
// its read and rewrite of the record.

#include <optional>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/update/bundle_archive.hpp"
#include "corvane/update/bundle_prepare.hpp"

namespace corvane::update::h5_bundle {

inline constexpr const char* nothing_prepared = "尚无已准备的资源更新";
inline constexpr const char* stored_bundle_unusable = "已保存的资源包无法使用，请重新准备";

// The files of the stored bundle `identifier`, checked again; fails with
// `stored_bundle_unusable` or the signature check's message.
Result<Files> load_stored_bundle(const std::filesystem::path& dir, std::string_view identifier,
                                 std::string_view public_key);

// Makes the prepared bundle active: `previous` the bundle active before,
// `trial` true, `max_version` its version (the bound of later
// preparations), nothing prepared any more. Fails with `nothing_prepared`,
// the stored bundle's check, `records_unavailable` or the record's messages,
// leaving the record as it was. The bundle status answer.
Result<nlohmann::ordered_json> activate_bundle(const platform::KnownFolders& folders,
                                               const BundleUpdates& settings);

// The active bundle's files for the asset provider, and its identifier
// recorded in `BOOTED_BUNDLE`; nothing (the embedded front end is served)
// when bundle updates are off, nothing is active, or the stored bundle fails
// its check.
std::optional<Files> load_active_bundle(const platform::KnownFolders& folders,
                                        const BundleUpdates& settings);

}  // namespace corvane::update::h5_bundle
