#pragma once
// The media daemon's two status files, read whole and afresh at every call:
// the camera's state and the state of its remote link. Whatever does not
// give a record (no file, an unreadable one, one half rewritten, a member
// missing, of the wrong kind or given twice, a second JSON value) gives
// nothing, without a word; the callers say "not available" their own way.
//
// The paths are fixed; tests pass their own files. Plain data; pure apart
// from the one read; any thread.
#include <rpc/field_list.hpp>
#include <rpc/record_text.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace gaitctl {

inline constexpr std::string_view kCameraStatusFile = "/run/visord/camera.json";
inline constexpr std::string_view kRemoteStatusFile = "/run/visord/remote.json";

// An object of the eight members (others passed over) or an array of exactly eight.
struct CameraStats {
  double fps = 0;
  std::uint32_t targetFps = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string format;
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint32_t consumers = 0;

  RPC_REPLY_RECORD(CameraStats, rpc::kOpen);
  static constexpr auto members() {
    using rpc::field;
    constexpr auto required = rpc::Missing::refused;
    return std::tuple{field("fps", &CameraStats::fps, required),
                      field("targetFps", &CameraStats::targetFps, required),
                      field("width", &CameraStats::width, required),
                      field("height", &CameraStats::height, required),
                      field("format", &CameraStats::format, required),
                      field("frames", &CameraStats::frames, required),
                      field("dropped", &CameraStats::dropped, required),
                      field("consumers", &CameraStats::consumers, required)};
  }
};

// The remote link's state, tagged by `state` beside the status's own members.
namespace remote_link {

struct SignedOut {
  RPC_VARIANT(RemoteLink, SignedOut, rpc::kOpen);
  static constexpr auto members() { return std::tuple{}; }
};
struct Connecting {
  RPC_VARIANT(RemoteLink, Connecting, rpc::kOpen);
  static constexpr auto members() { return std::tuple{}; }
};
struct Registered {
  std::optional<std::string> account;
  std::string peerId;
  std::int64_t lastHeartbeat = 0;

  RPC_VARIANT(RemoteLink, Registered, rpc::kOpen);
  static constexpr auto members() {
    using rpc::field;
    return std::tuple{field("account", &Registered::account),
                      field("peerId", &Registered::peerId, rpc::Missing::refused),
                      field("lastHeartbeat", &Registered::lastHeartbeat, rpc::Missing::refused)};
  }
};
struct Refused {
  RPC_VARIANT(RemoteLink, Refused, rpc::kOpen);
  static constexpr auto members() { return std::tuple{}; }
};
struct Retrying {
  std::string reason;

  RPC_VARIANT(RemoteLink, Retrying, rpc::kOpen);
  static constexpr auto members() {
    return std::tuple{rpc::field("reason", &Retrying::reason, rpc::Missing::refused)};
  }
};

}  // namespace remote_link

using RemoteLink = std::variant<remote_link::SignedOut, remote_link::Connecting,
                                remote_link::Registered, remote_link::Refused,
                                remote_link::Retrying>;
inline constexpr std::string_view kRemoteLinkWords[] = {"signed_out", "connecting", "registered",
                                                        "refused", "retrying"};

// An object only: `service`, `since` and the link's members at the same level.
struct RemoteStatus {
  std::string service;
  std::int64_t since = 0;  // Unix seconds
  RemoteLink link;

  bool operator==(const RemoteStatus&) const = default;
};

std::optional<CameraStats> read_camera_stats(
    const std::filesystem::path& file = std::filesystem::path(kCameraStatusFile));
std::optional<RemoteStatus> read_remote_status(
    const std::filesystem::path& file = std::filesystem::path(kRemoteStatusFile));

// `service`, `since`, `state` with the link's word, then the link's members
// (`account` as null when absent).
void write_record_json(std::string& out, const RemoteStatus& status, const rpc::Layout& layout);

}  // namespace gaitctl

template <>
struct records::ValueReader<gaitctl::RemoteStatus> {
  static records::Outcome read(const records::Node& node, gaitctl::RemoteStatus& out);
};
