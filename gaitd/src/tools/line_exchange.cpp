/*
 * Sends one JSON-RPC line to the daemon over a non-blocking Unix socket and reads one line back.
 * `connect`, `send` and `read_line` must run in that order on one `LineExchange`, and each turns
 * to `wait` when the socket is not ready. `exchange_line` runs all three; `judge_reply` then turns
 * the line into a result or a `Failure`, and `diagnostic` puts that failure into words. Failures
 * keep their kind up to the caller, so each tool can treat or word them differently.
 */
#include "gaitd/tools/line_exchange.hpp"

#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/lines.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace gaitd::exchange {
namespace {

constexpr std::size_t kReadBuffer = 8192;
// A wait without a deadline still wakes now and then; nothing depends on it.
constexpr int kLongestPollMs = 60'000;

std::unexpected<Failure> failed(Failure::Kind kind, std::string text = {}) {
  return std::unexpected(Failure{kind, std::move(text)});
}

// `error` comes in as a value because building the text could change `errno`. A typical result is
// "cannot open a socket: Too many open files (os error 24)".
std::unexpected<Failure> system_failure(std::string_view doing, int error) {
  std::string text(doing);
  text += ": ";
  text += std::strerror(error);
  text += " (os error ";
  text += std::to_string(error);
  text += ')';
  return failed(Failure::Kind::system, std::move(text));
}

// Milliseconds left for one poll; none when the deadline has passed.
std::optional<int> poll_budget(Deadline deadline) {
  if (!deadline) return kLongestPollMs;
  // Rounds up: with 0.3 ms left, rounding down would give 0 and report a timeout too early.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  // The smaller value is picked in 64 bits before narrowing, so a far deadline cannot overflow
  // `int`. `wait` loops, so a deadline 150 s away is simply spread over several polls.
  return static_cast<int>(std::min<std::int64_t>(left.count(), kLongestPollMs));
}

}  // namespace

// The id can be fixed because `exchange_line` opens a new connection for each request.
std::string request_line(std::string_view method, const json::Value& params) {
  // Objects write their members in name order: id, jsonrpc, method, params.
  return rpc::value_line(json::Object{
      {"id", 1}, {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}});
}

// Sole place where the descriptor is closed, which is why the early returns in `connect` leave it
// open.
LineExchange::~LineExchange() {
  if (fd_ >= 0) ::close(fd_);
}

// Success means only that poll reported something, which may be an error or a hang-up; the socket
// call that follows finds out which. After an interruption or an expired poll the remaining time
// is worked out afresh.
Outcome<> LineExchange::wait(short events, Deadline deadline) const {
  for (;;) {
    auto budget = poll_budget(deadline);
    if (!budget) return failed(Failure::Kind::timed_out);
    pollfd p{fd_, events, 0};
    int n = ::poll(&p, 1, *budget);
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return system_failure("cannot wait for the daemon", errno);
  }
}

Outcome<> LineExchange::connect(const std::filesystem::path& socket, Deadline deadline) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return system_failure("cannot open a socket", errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket.native();
  const std::string doing = "cannot connect to " + path;
  // The path and its zero byte must both fit, as the copy below takes `size() + 1` bytes.
  if (path.size() >= sizeof(address.sun_path)) return system_failure(doing, ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
      return {};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // The daemon's backlog is full: it may drain before the deadline.
      auto budget = poll_budget(deadline);
      // No descriptor signals room in the backlog, so the poll below is a plain sleep of at most
      // 10 ms before the next try.
      if (!budget) return failed(Failure::Kind::timed_out);
      ::poll(nullptr, 0, std::min(*budget, 10));
      continue;
    }
    if (errno != EINPROGRESS) return system_failure(doing, errno);
    if (auto r = wait(POLLOUT, deadline); !r) return r;
    // Being writable shows that the connection attempt is over, not that it succeeded; `SO_ERROR`
    // holds the outcome.
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) return system_failure(doing, error);
    return {};
  }
}

// Partial sends are normal here, so the loop goes on with what is left. A peer that has gone is
// reported as `closed`, not as a system error, so callers can use their own words for it.
Outcome<> LineExchange::send(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) return failed(Failure::Kind::closed);
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return system_failure("cannot send the request", errno);
    if (auto r = wait(POLLOUT, deadline); !r) return r;
  }
  return {};
}

// Returns the text up to the first newline and drops whatever came after it in the same read. If
// the peer closes before a newline arrives, the partial line is discarded and the outcome is
// `closed`.
Outcome<std::string> LineExchange::read_line(Deadline deadline) {
  std::string line;
  char buffer[kReadBuffer];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n > 0) {
      std::string_view got(buffer, static_cast<std::size_t>(n));
      if (auto end = got.find('\n'); end != got.npos) {
        line.append(got.substr(0, end));
        // Accepts both line endings: "{}\r\n" and "{}\n" each give "{}".
        if (line.ends_with('\r')) line.pop_back();
        return line;
      }
      line.append(got);
      continue;
    }
    // A peer that closes with our request unread resets the connection.
    if (n == 0 || errno == ECONNRESET) return failed(Failure::Kind::closed);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return system_failure("cannot read the reply", errno);
    if (auto r = wait(POLLIN, deadline); !r) return std::unexpected(std::move(r.error()));
  }
}

Outcome<std::string> exchange_line(const std::filesystem::path& socket, std::string_view request,
                                   Deadline deadline) {
  // The three steps share one deadline: if connecting takes 300 ms of a 1000 ms budget, 700 ms are
  // left for sending and reading.
  LineExchange line_exchange;
  if (auto connected = line_exchange.connect(socket, deadline); !connected)
    return std::unexpected(std::move(connected.error()));
  if (auto sent = line_exchange.send(request, deadline); !sent)
    return std::unexpected(std::move(sent.error()));
  return line_exchange.read_line(deadline);
}

// Takes the outcome of the exchange as it is, so a transport failure passes through unchanged.
// `error` is looked at before `result`, so a reply with both is a failure, while a `result` of
// null is a success. Valid JSON that is not an object ends as `missing_result`.
Outcome<json::Value> judge_reply(const Outcome<std::string>& line) {
  if (!line) return std::unexpected(line.error());
  auto reply = json::parse(*line);
  if (!reply) return failed(Failure::Kind::invalid_reply, reply.error().text);
  const json::Object* members = reply->if_object();
  if (members != nullptr) {
    if (const json::Value* error = members->find("error"))
      return failed(Failure::Kind::error_reply, json::to_string(*error));
    if (const json::Value* result = members->find("result")) return *result;
  }
  return failed(Failure::Kind::missing_result, "missing result");
}

// `budget` serves only the timeout message and should be the span the deadline was made from.
// `closed` is the caller's own wording for a lost connection.
std::string diagnostic(const Failure& failure, std::chrono::milliseconds budget,
                       std::string_view closed) {
  switch (failure.kind) {
    case Failure::Kind::timed_out:
      return "timed out: no complete exchange within " + std::to_string(budget.count()) + " ms";
    case Failure::Kind::closed:
      return std::string(closed);
    case Failure::Kind::invalid_reply:
      return "invalid reply: " + failure.text;
    case Failure::Kind::error_reply:
      return "error reply: " + failure.text;
    // The text of these two kinds is already complete and gets no prefix.
    case Failure::Kind::system:
    case Failure::Kind::missing_result:
      break;
  }
  return failure.text;
}

}  // namespace gaitd::exchange
