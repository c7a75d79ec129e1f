/*
 * Turns a prepared bundle into the active one and loads stored bundles back from disk. Both paths
 * go through `load_stored_bundle`, which examines envelope, manifest and archive anew on each call
 * instead of relying on an earlier check. `load_state` and `save_state` are called here under
 * `STATE_LOCK`, and `load_active_bundle` notes in `BOOTED_BUNDLE` which bundle it handed out.
 */
#include "corvane/update/bundle_activation.hpp"

#include <fstream>
#include <iterator>

#include "corvane/update/signature.hpp"

namespace corvane::update::h5_bundle {
namespace {

// At most `limit` bytes of `file`; nothing for a longer or unreadable file.
std::optional<std::vector<std::uint8_t>> read_at_most(const std::filesystem::path& file,
                                                      std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  char piece[65536];
  // The last read usually comes up short and fails, so `gcount` is what keeps its bytes. The limit
  // is tested after each piece: a file of exactly `limit` bytes passes, and at most 65536 bytes
  // beyond it are ever held.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes.insert(bytes.end(), piece, piece + in.gcount());
    if (bytes.size() > limit) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The caller holds `STATE_LOCK`, so no other holder can change the record between the load and the
// save. The prepared bundle must load in full before the record is touched; a refusal leaves the
// old state standing.
Result<void> activate_under_lock(const platform::KnownFolders& folders,
                                 const BundleUpdates& settings) {
  auto state = load_state(folders);
  if (!state) return std::unexpected(state.error());
  if (state->prepared.empty()) return corvane::fail(nothing_prepared);
  const auto dir = bundle_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  if (auto files = load_stored_bundle(*dir, state->prepared, settings.public_key); !files)
    return std::unexpected(files.error());
  State next = *state;
  // `previous` has to take the old active identifier before `active` is overwritten; on a first
  // activation it becomes empty.
  next.previous = state->active;
  next.active = state->prepared;
  next.trial = true;
  next.scheduled = false;
  next.max_version = state->prepared_version;
  next.prepared.clear();
  next.prepared_version.clear();
  next.message.clear();
  return save_state(folders, next);
}

}  // namespace

Result<Files> load_stored_bundle(const std::filesystem::path& dir, std::string_view identifier,
                                 std::string_view public_key) {
  const auto envelope_bytes = read_at_most(envelope_file(dir, identifier), manifest_fetch_limit);
  if (!envelope_bytes) return corvane::fail(stored_bundle_unusable);
  const auto envelope = read_envelope(*envelope_bytes);
  if (!envelope) return corvane::fail(stored_bundle_unusable);
  const auto payload = open_envelope(*envelope, public_key);
  if (!payload) return std::unexpected(payload.error());
  const auto manifest = read_manifest(*payload);
  // The identifier is the archive's digest, so a properly signed envelope filed under another
  // bundle's name is refused here.
  if (!manifest || manifest->archive_sha256 != identifier)
    return corvane::fail(stored_bundle_unusable);
  const auto archive = read_at_most(archive_file(dir, identifier), archive_size_limit);
  if (!archive || archive->size() != manifest->archive_size || sha256_hex(*archive) != identifier)
    return corvane::fail(stored_bundle_unusable);
  auto files = read_archive(*archive);
  if (!files) return corvane::fail(stored_bundle_unusable);
  return std::move(*files);
}

Result<nlohmann::ordered_json> activate_bundle(const platform::KnownFolders& folders,
                                               const BundleUpdates& settings) {
  const auto activated =
      STATE_LOCK.with([&](std::monostate&) { return activate_under_lock(folders, settings); });
  // Two layers of failure: the outer one means the lock was unusable, the inner one carries the
  // activation's own error.
  if (!activated) return corvane::fail(records_unavailable);
  if (!*activated) return std::unexpected(activated->error());
  return status_value(settings.manifest_url, &folders);
}

std::optional<Files> load_active_bundle(const platform::KnownFolders& folders,
                                        const BundleUpdates& settings) {
  if (settings.manifest_url.empty()) return std::nullopt;
  const auto state = STATE_LOCK.with([&](std::monostate&) { return load_state(folders); });
  if (!state || !*state || (*state)->active.empty()) return std::nullopt;
  const auto identifier = (*state)->active;
  const auto dir = bundle_dir(folders);
  if (!dir) return std::nullopt;
  auto files = load_stored_bundle(*dir, identifier, settings.public_key);
  if (!files) return std::nullopt;
  // Set only after the bundle loaded, so a failed load never marks its identifier as booted.
  if (!BOOTED_BUNDLE.with([&](std::string& booted) { booted = identifier; })) return std::nullopt;
  return std::move(*files);
}

}  // namespace corvane::update::h5_bundle
