/*
 * Fetches one camera picture from the media daemon: a JSON header line comes back first, then the
 * raw picture bytes on the same connection. `request_frame` connects, bounds the waits, checks the
 * hello and sends the request, then gives the client's reader to `read_snapshot_reply`. That
 * second step checks the header completely before it reads a picture byte, since the header's size
 * decides how many follow.
 */
#include <gaitctl/camera_snapshot.hpp>

#include <gaitctl/daemon_client.hpp>
#include <json/reader.hpp>

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace gaitctl {

namespace {

// Three seconds and no microseconds. The socket options apply it to each blocking call, so a slow
// but steady transfer may take longer in total.
constexpr timeval kTimeOut{3, 0};

std::expected<void, std::string> set_time_out(int fd, int option) {
  if (::setsockopt(fd, SOL_SOCKET, option, &kTimeOut, sizeof(kTimeOut)) != 0)
    return std::unexpected(os_error(errno));
  return {};
}

}  // namespace

std::expected<Snapshot, std::string> request_frame(const std::filesystem::path& media_socket) {
  auto client = DaemonClient::connect("visord", media_socket);
  if (!client) return std::unexpected(std::move(client.error().message));
  // Both limits go in before the hello, so a daemon that accepts the connection and then stays
  // silent cannot hang the tool.
  if (auto r = set_time_out(client->reader_fd(), SO_RCVTIMEO); !r) return std::unexpected(r.error());
  if (auto r = set_time_out(client->writer_fd(), SO_SNDTIMEO); !r) return std::unexpected(r.error());
  if (auto hello = client->check_hello(); !hello)
    return std::unexpected(std::move(hello.error().message));
  // The connection serves this one request, so the stored id stays as it is.
  const rpc::Request request{"2.0", rpc::Id::number(client->next_id()), "media.frame",
                             std::nullopt};
  if (auto sent = client->send_request(request); !sent)
    return std::unexpected(std::move(sent.error().message));
  return read_snapshot_reply(client->reader(), *request.id);
}

std::expected<Snapshot, std::string> read_snapshot_reply(LineReader& reader, const rpc::Id& id) {
  std::string line;
  // One byte beyond the limit is allowed so that an overlong header shows as `size() >
  // kMaxSnapshotHeader`. The newline counts towards the size, and the empty test must precede
  // `back()`.
  auto got = reader.read_line(line, kMaxSnapshotHeader + 1);
  if (!got) return std::unexpected(os_error(got.error()));
  if (line.empty() || line.size() > kMaxSnapshotHeader || line.back() != '\n')
    return std::unexpected(std::string("invalid snapshot header length"));
  auto reply = rpc::Response::read(line);
  if (!reply) return std::unexpected(std::move(reply.error().text));
  if (reply->id != id || reply->jsonrpc != "2.0")
    return std::unexpected(std::string("snapshot response does not match request"));
  if (reply->error) return std::unexpected(fmt::format("{}: {}", reply->error->code, reply->error->message));
  if (!reply->result) return std::unexpected(std::string("missing snapshot result"));
  auto header = json::read_value<rpc::MediaFrameHeader>(*reply->result);
  if (!header) return std::unexpected(std::move(header.error().text));
  if (!header->is_valid_uyvy()) return std::unexpected(std::string("invalid UYVY geometry or size"));
  Snapshot snapshot{std::move(*header), {}};
  snapshot.picture.resize(snapshot.header.bytes);
  if (auto filled = reader.read_exact(snapshot.picture); !filled) {
    // Error 0 carries no system error number: the stream ended before the picture was complete.
    if (filled.error() == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    return std::unexpected(os_error(filled.error()));
  }
  return snapshot;
}

}  // namespace gaitctl
