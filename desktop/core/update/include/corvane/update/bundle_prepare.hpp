#pragma once
// Preparing a front-end bundle: the signed manifest fetched from the
// official location and opened with the update key, its checks, the
// archive's download and checks, the no-roll-back rule, and the archive and
// envelope stored in the bundle folder as the prepared bundle. Nothing of
// what the program serves changes here (activation does that).
//
// Threads: `prepare_bundle` blocks on the network and the disk (a worker of
// the asynchronous runtime); the downloads and checks take no lock, the
// record step holds `STATE_LOCK`. A failure before that step leaves the disk
// untouched.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/update/envelope.hpp"
#include "corvane/update/h5_state.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::update::h5_bundle {

inline constexpr const char* manifest_not_configured = "尚未配置官方签名资源清单";
inline constexpr const char* fetch_unreachable = "资源更新连接失败";
inline constexpr const char* fetch_status = "资源更新服务不可用";
inline constexpr const char* fetch_interrupted = "资源下载中断";
inline constexpr const char* fetch_too_large = "资源下载超出大小限制";
inline constexpr const char* clock_invalid = "系统时间无效";
inline constexpr const char* archive_mismatch = "资源包摘要或长度不匹配";
inline constexpr const char* version_not_newer = "资源版本未更新或已被回退";
inline constexpr const char* archive_not_saved = "无法保存资源包";

// The envelope's own limits and the JSON around them.
inline constexpr std::size_t manifest_fetch_limit = 65536;

// What bundle updates run with, a managed state registered by
// `add_update_commands`. The members are the build's settings; tests set
// them before any command runs (a loopback manifest, their own key pair and
// clock).
struct BundleUpdates {
  static constexpr std::string_view state_name = "corvane::update::h5_bundle::BundleUpdates";
  std::string manifest_url{OFFICIAL_MANIFEST_URL};
  std::string public_key{built_in_public_key()};
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// The body of `location` (update source rules, the update client, one GET),
// stopped as soon as it would pass `limit` bytes. Fails with the source
// rules' or client's message, `fetch_unreachable`, `fetch_status` (not 2xx),
// `fetch_interrupted` or `fetch_too_large`.
Result<std::vector<std::uint8_t>> fetch_limited(const host::Host& app, std::string_view location,
                                                std::size_t limit);

// An envelope document: its three members, each a text and once; other
// members are skipped. Fails with `manifest_malformed`.
Result<Envelope> read_envelope(std::span<const std::uint8_t> body);

// The envelope as compact JSON {algorithm, payload, signature} through the
// record write ("x.manifest.json.part" first); its messages.
Result<void> write_envelope(const std::filesystem::path& target, const Envelope& envelope);

// The stored names of a bundle: its identifier (the archive digest) + ".bundle.json" and
// + ".manifest.json".
std::filesystem::path archive_file(const std::filesystem::path& dir, std::string_view identifier);
std::filesystem::path envelope_file(const std::filesystem::path& dir, std::string_view identifier);

// The whole preparation after the page check; the bundle status answer.
Result<nlohmann::ordered_json> prepare_bundle(host::Host& app, const BundleUpdates& settings);

}  // namespace corvane::update::h5_bundle
