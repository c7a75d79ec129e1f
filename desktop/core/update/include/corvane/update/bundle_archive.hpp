#pragma once
// The documents of a front-end bundle and the rules they are held to: the
// manifest the signed envelope carries, the versions it names, and the
// archive of the bundle's files. Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::update::h5_bundle {

inline constexpr const char* manifest_malformed = "资源清单格式无效";
inline constexpr const char* manifest_not_for_us = "资源清单不适用于此客户端";
inline constexpr const char* version_malformed = "资源版本格式无效";
inline constexpr const char* shell_incompatible = "资源更新需要兼容版本的客户端";
inline constexpr const char* manifest_expired = "资源更新清单已过期";
inline constexpr const char* archive_malformed = "资源归档格式无效";
inline constexpr const char* archive_size_invalid = "资源归档大小无效";
inline constexpr const char* resource_path_invalid = "资源路径无效";
inline constexpr const char* resource_encoding_invalid = "资源编码无效";
inline constexpr const char* archive_overflow = "资源归档过大";
inline constexpr const char* archive_repeated_or_large = "资源归档重复或过大";
inline constexpr const char* entry_page_missing = "资源包缺少入口页面";

inline constexpr std::uint64_t archive_size_limit = 33554432;
inline constexpr std::size_t archive_file_limit = 2048;
inline constexpr std::size_t resource_path_limit = 240;

// Ten members, all required; the manifest the envelope's payload carries.
struct Manifest {
  std::uint32_t schema_version = 0;
  std::string artifact_type;
  std::string platform;
  std::string version;
  std::string min_shell_version;
  std::string max_shell_version;
  std::uint64_t expires_at = 0;  // seconds since 1970; valid strictly before
  std::string archive_url;
  std::string archive_sha256;
  std::uint64_t archive_size = 0;
};

// The bundle's files by asset key ("/" + path), as stored (plain bytes).
using Files = std::map<std::string, std::vector<std::uint8_t>>;
using Version = std::array<std::uint32_t, 3>;

// Fails with `manifest_malformed`: not one object, a member missing, of
// another type, unknown or given twice.
Result<Manifest> read_manifest(std::span<const std::uint8_t> payload);

// major.minor.patch, plain decimals without leading zeros, each within 32
// bits; fails with `version_malformed`.
Result<Version> parse_version(std::string_view text);

// The manifest's form, the program version within its range, its archive
// address (the update source rules) and its expiry, in that order.
Result<void> check_compatible(const Manifest& manifest, std::string_view program_version,
                              std::uint64_t now_seconds);

// 1 to 240 bytes of segments separated by "/", each non-empty, not "." or
// "..", not ending in ".", of ASCII letters, digits and "._-" only.
bool resource_path_allowed(std::string_view path);

// The archive document read and every file checked; fails with
// `archive_malformed`, `archive_size_invalid`, `resource_path_invalid`,
// `resource_encoding_invalid`, `archive_overflow`,
// `archive_repeated_or_large` or `entry_page_missing`.
Result<Files> read_archive(std::span<const std::uint8_t> document);

}  // namespace corvane::update::h5_bundle
