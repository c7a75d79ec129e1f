/*
 * Parses and checks the two documents of a bundle: the manifest that describes it and the archive
 * that carries its files. `read_manifest` settles only the shape of the manifest;
 * `check_compatible` then judges its values against the running program and the clock.
 * `read_archive` decodes the files into a map keyed by rooted path, and answers with all of them
 * or none. The functions keep no state between calls.
 */
#include "corvane/update/bundle_archive.hpp"

#include <charconv>
#include <limits>
#include <set>

#include "corvane/base64.hpp"
#include "corvane/json_text.hpp"
#include "corvane/update/json_field.hpp"
#include "corvane/update/sources.hpp"

namespace corvane::update::h5_bundle {
namespace {

// Borrows the bytes without copying, so they must outlive the view.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Upper-case digits are refused because digests are later compared as plain text.
bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The allowed set leaves out backslash, colon, percent sign, space and everything beyond ASCII. A
// leading dot passes, a trailing one does not: ".well-known" is fine, "app." is refused.
bool segment_allowed(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == ".." || segment.ends_with('.')) return false;
  for (const char c : segment) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

Result<Manifest> read_manifest(std::span<const std::uint8_t> payload) {
  const auto read = json_object_without_repeats(text_of(payload));
  // Ten members, no repeats and no unknown key accepted below together mean that each expected
  // member is present exactly once.
  if (!read || read->size() != 10) return corvane::fail(manifest_malformed);
  Manifest manifest;
  for (const auto& [key, value] : read->items()) {
    // The type of the field picks the `take_field` overload, so a number given as text or a count
    // too large for its field makes the whole manifest malformed.
    const bool fits = key == "schemaVersion"     ? take_field(value, manifest.schema_version)
                      : key == "artifactType"    ? take_field(value, manifest.artifact_type)
                      : key == "platform"        ? take_field(value, manifest.platform)
                      : key == "version"         ? take_field(value, manifest.version)
                      : key == "minShellVersion" ? take_field(value, manifest.min_shell_version)
                      : key == "maxShellVersion" ? take_field(value, manifest.max_shell_version)
                      : key == "expiresAt"       ? take_field(value, manifest.expires_at)
                      : key == "archiveUrl"      ? take_field(value, manifest.archive_url)
                      : key == "archiveSha256"   ? take_field(value, manifest.archive_sha256)
                      : key == "archiveSize"     ? take_field(value, manifest.archive_size)
                                                 : false;
    if (!fits) return corvane::fail(manifest_malformed);
  }
  return manifest;
}

// Accepts exactly `version.size()` decimal parts separated by dots, without signs, spaces or
// leading zeros: "0" is a valid part, "02" is not. Parts become numbers, so 10 ranks above 9,
// which a text comparison would get wrong.
Result<Version> parse_version(std::string_view text) {
  Version version{};
  std::size_t part = 0;
  while (true) {
    const auto dot = text.find('.');
    const auto piece = text.substr(0, dot);
    // The count is tested first because `version[part]` is written below; one part too many would
    // land past the end. A trailing dot leaves an empty last piece, which is refused here too.
    if (part == version.size() || piece.empty() || (piece.size() > 1 && piece[0] == '0') ||
        piece.find_first_not_of("0123456789") != std::string_view::npos)
      return corvane::fail(version_malformed);
    const auto [end, error] =
        std::from_chars(piece.data(), piece.data() + piece.size(), version[part]);
    // All characters are digits by now, so what remains to catch is a number too large for its
    // part.
    if (error != std::errc() || end != piece.data() + piece.size())
      return corvane::fail(version_malformed);
    ++part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (part != version.size()) return corvane::fail(version_malformed);
  return version;
}

// Both shell bounds are inclusive: a program equal to the lowest or highest version is compatible.
// The first rule broken decides the error, and a malformed version gives `version_malformed`
// rather than `shell_incompatible`.
Result<void> check_compatible(const Manifest& manifest, std::string_view program_version,
                              std::uint64_t now_seconds) {
  if (manifest.schema_version != 1 || manifest.artifact_type != "h5" ||
      manifest.platform != "windows-x86_64" || manifest.archive_size < 1 ||
      manifest.archive_size > archive_size_limit || !lower_hex_digest(manifest.archive_sha256))
    return corvane::fail(manifest_not_for_us);
  const auto program = parse_version(program_version);
  if (!program) return std::unexpected(program.error());
  const auto lowest = parse_version(manifest.min_shell_version);
  if (!lowest) return std::unexpected(lowest.error());
  if (*program < *lowest) return corvane::fail(shell_incompatible);
  const auto highest = parse_version(manifest.max_shell_version);
  if (!highest) return std::unexpected(highest.error());
  if (*program > *highest) return corvane::fail(shell_incompatible);
  if (auto version = parse_version(manifest.version); !version)
    return std::unexpected(version.error());
  if (auto source = check_update_url(manifest.archive_url); !source) return source;
  // The expiry second itself already counts as expired: with `expires_at` 1000, 999 passes and
  // 1000 fails.
  if (now_seconds >= manifest.expires_at) return corvane::fail(manifest_expired);
  return {};
}

// Takes relative paths with forward slashes only. "assets/app.js" is checked as "assets", then
// "app.js"; a leading, doubled or trailing slash yields an empty segment and fails, as does "..".
bool resource_path_allowed(std::string_view path) {
  if (path.empty() || path.size() > resource_path_limit) return false;
  while (true) {
    const auto slash = path.find('/');
    if (!segment_allowed(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

Result<Files> read_archive(std::span<const std::uint8_t> document) {
  const auto read = json_object_without_repeats(text_of(document), true);
  if (!read || read->size() != 2 || !read->contains("schemaVersion") || !read->contains("files"))
    return corvane::fail(archive_malformed);
  const auto& schema = (*read)["schemaVersion"];
  const auto& entries = (*read)["files"];
  std::uint32_t schema_version = 0;
  if (!take_field(schema, schema_version) || !entries.is_array())
    return corvane::fail(archive_malformed);
  // The shape of every entry is settled before any is decoded, so the `get` calls below cannot
  // meet a wrong type.
  for (const auto& entry : entries)
    if (!entry.is_object() || entry.size() != 2 || !entry.contains("path") ||
        !entry["path"].is_string() || !entry.contains("contentBase64") ||
        !entry["contentBase64"].is_string())
      return corvane::fail(archive_malformed);
  if (schema_version != 1 || entries.empty() || entries.size() > archive_file_limit)
    return corvane::fail(archive_size_invalid);

  Files files;
  std::uint64_t total = 0;
  for (const auto& entry : entries) {
    const auto path = entry["path"].get<std::string>();
    if (!resource_path_allowed(path)) return corvane::fail(resource_path_invalid);
    auto bytes = base64::decode_strict(entry["contentBase64"].get<std::string>());
    if (!bytes) return corvane::fail(resource_encoding_invalid);
    // Compared by subtraction because the sum itself could wrap around and slip under the limit
    // below.
    if (bytes->size() > std::numeric_limits<std::uint64_t>::max() - total)
      return corvane::fail(archive_overflow);
    total += bytes->size();
    // The limit applies to the decoded bytes of all files together, not to each file.
    if (total > archive_size_limit) return corvane::fail(archive_repeated_or_large);
    // Keys gain a leading slash, "index.html" becoming "/index.html". `emplace` reports a key
    // already present, so a repeated path fails the archive instead of one file silently winning.
    if (!files.emplace("/" + path, std::move(*bytes)).second)
      return corvane::fail(archive_repeated_or_large);
  }
  if (!files.contains("/index.html")) return corvane::fail(entry_page_missing);
  return files;
}

}  // namespace corvane::update::h5_bundle
