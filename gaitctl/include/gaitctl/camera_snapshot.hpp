#pragma once
// One picture from the media daemon: a fresh connection with 3 s time-outs
// each way, `hello`, one `media.frame` request without params (the id the
// client would use next, 2), and a reply that is one JSON header line of at
// most 4,096 bytes followed by exactly the announced UYVY bytes.
//
// Nothing of the picture is read, or allocated, before the header passed
// every check. Failures are one text, the callers prefix their own words:
// the connection's and `hello`'s messages, "invalid snapshot header length",
// the line reader's text, "snapshot response does not match request",
// "<code>: <message>", "missing snapshot result", the record reader's text,
// "invalid UYVY geometry or size", "failed to fill whole buffer", or the
// system's text ("Resource temporarily unavailable (os error 11)" after 3 s
// of silence). The connection is closed either way.
//
// Runs on the calling thread, blocking.
#include <gaitctl/line_reader.hpp>
#include <rpc/envelope.hpp>
#include <rpc/media_frame.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace gaitctl {

struct Snapshot {
  rpc::MediaFrameHeader header;
  std::vector<std::uint8_t> picture;  // header.bytes of packed UYVY
};

inline constexpr std::size_t kMaxSnapshotHeader = 4096;  // bytes, line feed included

std::expected<Snapshot, std::string> request_frame(const std::filesystem::path& media_socket);

// The reply to the request with `id`, from the connection's reader.
std::expected<Snapshot, std::string> read_snapshot_reply(LineReader& reader, const rpc::Id& id);

}  // namespace gaitctl
