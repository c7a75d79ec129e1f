#pragma once
// What the front-end bundle machinery keeps: the folder "h5-bundles" under
// the program's data folder and, in it, "state.json", the one record of
// which bundle is served, prepared or on trial. With bundle updates off the
// record is still read, so its
// format and failures hold in every build. Bundle updates are on only in a
// build that names the official manifest's location.
//
// Threads: any. `load_state` and `save_state` take no lock: whoever reads
// the record to change it holds `STATE_LOCK` from the read until after the
// rewrite; with both locks, `STATE_LOCK` first.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/error.hpp"
#include "corvane/guarded.hpp"
#include "corvane/platform/desktop_services.hpp"

namespace corvane::update::h5_bundle {

// Where the official signed bundle manifest is published (the build setting
// CORVANE_H5_MANIFEST_URL); empty: bundle updates are off.
extern const std::string_view OFFICIAL_MANIFEST_URL;

inline constexpr const char* storage_unavailable = "资源更新存储不可用";
inline constexpr const char* state_file_unavailable = "资源更新文件不可用";
inline constexpr const char* state_metadata_unavailable = "资源文件状态不可用";
inline constexpr const char* state_too_large = "资源文件超过大小限制";
inline constexpr const char* state_read_failed = "资源文件读取失败";
inline constexpr const char* state_corrupt = "资源更新状态损坏";
inline constexpr const char* records_unavailable = "资源状态不可用";

inline constexpr std::size_t state_size_limit = 8192;

// Bundles are named by their archive digest (64 lower-case hex digits);
// every text accepts any text, versions are checked where they are used.
// Written with its members in this order.
struct State {
  std::string active;            // served bundle; empty: the embedded front end
  std::string previous;          // the bundle active before it
  std::string prepared;          // last bundle prepared and stored
  bool scheduled = false;        // activation of `prepared` pending
  bool trial = false;            // `active` has yet to report a boot
  std::string max_version;       // highest version ever accepted; empty: no bound
  std::string prepared_version;  // `prepared`'s version
  std::string message;           // last status text for the page
  bool operator==(const State&) const = default;
};

// Held by whoever reads "state.json" to change it; a holder that failed
// part-way leaves it poisoned and later takers fail with `records_unavailable`.
inline Guarded<std::monostate> STATE_LOCK;
// The bundle the asset provider loaded at start-up; empty while the
// embedded front end is served (always, in this build).
inline Guarded<std::string> BOOTED_BUNDLE;

// "h5-bundles" under the data folder, created with its parents on every
// call; fails with `storage_unavailable`.
Result<std::filesystem::path> bundle_dir(const platform::KnownFolders& folders);

// The record in "state.json"; the defaults when the file cannot be found
// (nothing is created but the folder). Keys come in any order, absent ones
// take their defaults, unknown ones are skipped. Fails with the folder's
// message, `state_file_unavailable`, `state_metadata_unavailable`,
// `state_too_large` (over `state_size_limit` bytes), `state_read_failed` or
// `state_corrupt` (not one object of the record, a key twice, trailing
// text). A broken file is left as it is.
Result<State> load_state(const platform::KnownFolders& folders);

// Replaces "state.json" with `state` as compact JSON through a temporary
// "state.json.part"; fails with the folder's message or one of the record
// write's (see record_file.hpp).
Result<void> save_state(const platform::KnownFolders& folders, const State& state);

// What the page is told of bundle updates: {enabled, phase, version,
// message}. With no manifest location always the disabled status, and no
// file is read. Enabled, from the record: phase "trial" (the active bundle
// has yet to boot; version: the highest accepted), "prepared" (version: the
// prepared one), "active" (version: the highest accepted), "idle", or
// "error" with the record's failure as the message; otherwise the message
// is the record's.
// `folders` may be null (no desktop yet): the record counts as unavailable.
nlohmann::ordered_json status_value(std::string_view manifest_url,
                                    const platform::KnownFolders* folders);

}  // namespace corvane::update::h5_bundle
