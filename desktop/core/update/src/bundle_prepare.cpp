#include "corvane/update/bundle_prepare.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "corvane/host/host.hpp"
#include "corvane/json_text.hpp"
#include "corvane/update/bundle_archive.hpp"
#include "corvane/update/record_file.hpp"
#include "corvane/update/signature.hpp"
#include "corvane/update/sources.hpp"

namespace corvane::update::h5_bundle {
namespace {

// Written in place and flushed: a failure may leave part of it, which no
// record names.
Result<void> write_archive(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return corvane::fail(archive_not_saved);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t piece = write(fd, bytes.data() + written, bytes.size() - written);
    if (piece < 0 && errno == EINTR) continue;
    if (piece <= 0) break;
    written += std::size_t(piece);
  }
  const bool flushed = written == bytes.size() && fsync(fd) == 0;
  close(fd);
  if (!flushed) return corvane::fail(archive_not_saved);
  return {};
}

// Steps that need the record: the no-roll-back rule, the two files, the new
// prepared bundle.
Result<void> store_prepared(const platform::KnownFolders& folders, const Manifest& manifest,
                            const Envelope& envelope, std::span<const std::uint8_t> archive) {
  auto state = load_state(folders);
  if (!state) return std::unexpected(state.error());
  if (!state->max_version.empty()) {
    const auto offered = parse_version(manifest.version);
    if (!offered) return std::unexpected(offered.error());
    const auto highest = parse_version(state->max_version);
    if (!highest) return std::unexpected(highest.error());
    if (!(*offered > *highest)) return corvane::fail(version_not_newer);
  }
  const auto dir = bundle_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  if (auto stored = write_archive(archive_file(*dir, manifest.archive_sha256), archive); !stored)
    return stored;
  if (auto stored = write_envelope(envelope_file(*dir, manifest.archive_sha256), envelope); !stored)
    return stored;
  state->prepared = manifest.archive_sha256;
  state->prepared_version = manifest.version;
  state->scheduled = false;
  state->message.clear();
  return save_state(folders, *state);
}

}  // namespace

Result<std::vector<std::uint8_t>> fetch_limited(const host::Host& app, std::string_view location,
                                                std::size_t limit) {
  if (auto allowed = check_update_url(location); !allowed) return std::unexpected(allowed.error());
  auto client = update_client(app.settings.network);
  std::vector<std::uint8_t> body;
  bool answered = false;
  bool refused_status = false;
  bool over_limit = false;
  http::Sink sink;
  sink.head = [&](const http::Response& head) {
    answered = true;
    refused_status = head.status < 200 || head.status > 299;
    return !refused_status;
  };
  sink.data = [&](std::span<const char> piece) {
    if (piece.size() > limit - body.size()) {
      over_limit = true;
      return false;
    }
    body.insert(body.end(), piece.begin(), piece.end());
    return true;
  };
  const auto sent = client->send({.url = std::string(location)}, &sink);
  if (refused_status) return corvane::fail(fetch_status);
  if (over_limit) return corvane::fail(fetch_too_large);
  if (!sent) return corvane::fail(answered ? fetch_interrupted : fetch_unreachable);
  return body;
}

Result<Envelope> read_envelope(std::span<const std::uint8_t> body) {
  const auto read =
      json_object_without_repeats({reinterpret_cast<const char*>(body.data()), body.size()});
  if (!read) return corvane::fail(manifest_malformed);
  Envelope envelope;
  for (auto [key, field] :
       {std::pair("algorithm", &envelope.algorithm), std::pair("payload", &envelope.payload),
        std::pair("signature", &envelope.signature)}) {
    const auto it = read->find(key);
    if (it == read->end() || !it->is_string()) return corvane::fail(manifest_malformed);
    *field = it->get<std::string>();
  }
  return envelope;
}

Result<void> write_envelope(const std::filesystem::path& target, const Envelope& envelope) {
  return write_record(target, nlohmann::ordered_json{{"algorithm", envelope.algorithm},
                                                     {"payload", envelope.payload},
                                                     {"signature", envelope.signature}});
}

std::filesystem::path archive_file(const std::filesystem::path& dir, std::string_view identifier) {
  return dir / (std::string(identifier) + ".bundle.json");
}
std::filesystem::path envelope_file(const std::filesystem::path& dir, std::string_view identifier) {
  return dir / (std::string(identifier) + ".manifest.json");
}

Result<nlohmann::ordered_json> prepare_bundle(host::Host& app, const BundleUpdates& settings) {
  if (settings.manifest_url.empty()) return corvane::fail(manifest_not_configured);
  const auto body = fetch_limited(app, settings.manifest_url, manifest_fetch_limit);
  if (!body) return std::unexpected(body.error());
  const auto envelope = read_envelope(*body);
  if (!envelope) return std::unexpected(envelope.error());
  const std::string program_version = app.program.version;
  const auto payload = open_envelope(*envelope, settings.public_key);
  if (!payload) return std::unexpected(payload.error());
  const auto manifest = read_manifest(*payload);
  if (!manifest) return std::unexpected(manifest.error());
  const auto since_epoch = settings.now().time_since_epoch();
  if (since_epoch.count() < 0) return corvane::fail(clock_invalid);
  const auto now =
      std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  if (auto compatible = check_compatible(*manifest, program_version, now); !compatible)
    return std::unexpected(compatible.error());

  const auto archive = fetch_limited(app, manifest->archive_url, archive_size_limit);
  if (!archive) return std::unexpected(archive.error());
  if (archive->size() != manifest->archive_size || sha256_hex(*archive) != manifest->archive_sha256)
    return corvane::fail(archive_mismatch);
  // The files are only checked here; the archive document is what is kept.
  if (auto files = read_archive(*archive); !files) return std::unexpected(files.error());

  const auto& folders = app.desktop->folders;
  const auto stored = STATE_LOCK.with(
      [&](std::monostate&) { return store_prepared(folders, *manifest, *envelope, *archive); });
  if (!stored) return corvane::fail(records_unavailable);
  if (!*stored) return std::unexpected(stored->error());
  return status_value(settings.manifest_url, &folders);
}

}  // namespace corvane::update::h5_bundle
