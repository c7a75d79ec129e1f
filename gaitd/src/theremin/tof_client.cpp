/*
 * Keeps a depth stream subscription going over a Unix socket and publishes each frame into a
 * `FrameCell`. `read_depth_stream` is the outer loop; it calls `subscribe`, which connects, sends
 * one request and reads until something ends the stream, then returns the reason as text.
 * `take_line` sorts each line into a reply, a frame or nothing of interest. The cell is reset
 * after each attempt, so a frame does not outlast the connection it came from.
 */
#include "gaitd/theremin/tof_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "gaitd/api/server_line_framer.hpp"
#include "json/reader.hpp"
#include "rpc/chorale_records.hpp"
#include "rpc/envelope.hpp"
#include "rpc/method.hpp"
#include "zorl/log.hpp"
#include "zorl/owned_fd.hpp"

namespace gaitd::theremin {
namespace {

constexpr std::size_t READ_BUFFER = 8192;
constexpr auto RETRY_AFTER = std::chrono::seconds(2);

std::string system_error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// A stream socket may take only part of the bytes, so the rest is offered again. `MSG_NOSIGNAL`
// makes a closed peer show up as an error instead of a `SIGPIPE` that would end the process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What one line of the stream means: the reply, a frame, or nothing.
struct LineOutcome {
  std::optional<std::string> end;  // the subscription ends with this reason
};

LineOutcome take_line(std::string_view line, FrameCell& frames) {
  // Replies and frames share the stream. A line that does not read as a reply with a stream result
  // is tried as a request next, and one that is neither is ignored without ending the
  // subscription.
  if (auto response = rpc::Response::read(line); response && response->result) {
    if (auto result = json::read_value<rpc::TofStreamResult>(*response->result)) {
      const std::string unavailable = result->unavailable.value_or("");
      if (!result->accepted) {
        // Logged as subscribed and never retried, a refusal would leave the
        // theremin without frames until the daemon restarts.
        zorl::log::warn(log_target, "theremin: rangerd refused the depth stream",
                        {{"unavailable", unavailable}});
        // The reason travels through `subscribe` back to `read_depth_stream`, which waits and asks
        // again.
        return {"rangerd refused the stream: " + unavailable};
      }
      zorl::log::warn(log_target, "theremin: subscribed to the depth stream",
                      {{"sensor", result->sensor.value_or("none")},
                       {"unavailable", unavailable},
                       {"hz", static_cast<unsigned>(result->hz)}});
      return {};
    }
  }
  const auto request = rpc::Request::read(line);
  if (!request) return {};
  auto frame = rpc::parse_tof_frame(*request);
  if (!frame) return {};
  DepthFrame published;
  published.distance_mm.reserve(frame->distance_mm.size());
  for (const std::uint16_t mm : frame->distance_mm) {
    // Keeps the 16 bits and changes only how they are read: 1200 stays 1200, while 65535 becomes
    // -1.
    published.distance_mm.push_back(static_cast<std::int16_t>(mm));
  }
  published.status = std::move(frame->status);
  // The time is taken on arrival from the local steady clock; the theremin judges staleness by it,
  // so changes to the wall clock have no effect.
  published.received = std::chrono::steady_clock::now();
  // Published as a shared constant object, so a thread that has loaded a frame can go on using it
  // after the next one replaces it.
  frames.store(std::make_shared<const DepthFrame>(std::move(published)));
  return {};
}

}  // namespace

namespace tof_client {

std::string subscribe(const std::filesystem::path& socket, FrameCell& frames) {
  zorl::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return "connect: " + system_error_text(errno);
  // Zeroed first because the path is copied below without its terminator; the byte after it is
  // already 0.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // With `>=`, a path that would fill the whole field is refused, which leaves room for the final
  // zero byte.
  if (socket.native().size() >= sizeof(address.sun_path)) {
    return "connect: " + system_error_text(ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return "connect: " + system_error_text(errno);
  }
  const std::string request =
      rpc::Request::for_call(rpc::Id::number(1), rpc::Method::of<rpc::MethodId::tof_stream>())
          .write() +
      "\n";
  if (!send_all(fd.get(), request)) return "subscribe: " + system_error_text(errno);

  // Lives across reads, since a line may begin in one read and end in a later one.
  LineFramer framer(DEPTH_LINE_LIMIT);
  std::array<char, READ_BUFFER> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return "read: " + system_error_text(errno);
    }
    if (n == 0) return "rangerd closed the stream";
    std::string_view input(buffer.data(), static_cast<std::size_t>(n));
    // One read may hold several lines. `feed` takes `input` by reference and has to consume from
    // it, or this loop would not end. The `break`s inside leave only the switch, so the remaining
    // input is still handled.
    while (!input.empty()) {
      switch (framer.feed(input)) {
        case LineFramer::Outcome::need_more:
          break;
        case LineFramer::Outcome::invalid_utf8:
          return "read: stream did not contain valid UTF-8";
        case LineFramer::Outcome::line: {
          const auto& line = framer.line();
          if (line.too_long) return "read: a line is longer than 64 KiB";
          if (line.blank) break;
          if (auto end = take_line(line.text, frames).end) return *end;
          break;
        }
      }
    }
  }
}

}  // namespace tof_client

void read_depth_stream(const std::filesystem::path& socket, std::weak_ptr<FrameCell> frames) {
  for (;;) {
    {
      // The strong reference is held for the whole subscription and released before the sleep. If
      // the owner has let go of the cell by the next round, the lock fails and the thread ends.
      const auto cell = frames.lock();
      if (!cell) return;
      const std::string why = tof_client::subscribe(socket, *cell);
      zorl::log::debug(log_target, "theremin: the depth stream ended", {{"why", why}});
      // Drops the last frame at once rather than leaving it until it grows stale.
      cell->reset();
    }
    // The pause follows every ending, a failed connect included, so an absent daemon is not tried
    // in a tight loop.
    std::this_thread::sleep_for(RETRY_AFTER);
  }
}

}  // namespace gaitd::theremin
