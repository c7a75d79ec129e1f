/*
 * Sends one JSON-RPC request to the daemon over a Unix socket and turns the reply into an exit
 * status. The small builders make a ServiceCall; call() writes it as one line, lets an Exchange
 * connect, send and read one line back, and has judge() decide whether that line means success.
 * Each step returns an Outcome, and the first failure's text travels up to call(), which prints it
 * behind a common prefix. The socket is non-blocking, so waiting happens in poll against a
 * deadline shared by all steps.
 */
#include <gaitd/service_client.hpp>

#include <json/reader.hpp>
#include <json/writer.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <iostream>
#include <string_view>
#include <utility>

namespace gaitd::service_client {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFailurePrefix = "gaitd service request failed: ";
constexpr std::string_view kClosed = "service closed socket";
// The size of one read, not a limit on the reply: 20000 bytes take at least three reads.
constexpr std::size_t kReadBuffer = 8192;

// The failure's text; a timeout says so in its first words.
template <class T = void>
using Outcome = std::expected<T, std::string>;

std::unexpected<std::string> failed(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Gives text such as "cannot open a socket: Too many open files (os error 24)". The error number
// comes in as an argument, so errno must be read before anything else can change it.
std::unexpected<std::string> system_failure(std::string_view doing, int error) {
  std::string text(doing);
  text += ": ";
  text += std::strerror(error);
  text += " (os error ";
  text += std::to_string(error);
  text += ')';
  return failed(std::move(text));
}

// One exchange against one deadline; every wait is a poll bounded by it.
class Exchange {
 public:
  // The deadline is fixed here, so time spent connecting is no longer available for sending or
  // reading.
  Exchange(const std::filesystem::path& socket, std::chrono::milliseconds budget)
      : path_(socket), budget_(budget), deadline_(Clock::now() + budget) {}
  ~Exchange() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it twice.
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Outcome<std::string> run(std::string_view request) {
    // Non-blocking mode makes the calls below return EAGAIN or EINPROGRESS instead of waiting past
    // the deadline.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return system_failure("cannot open a socket", errno);
    if (auto r = connect(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = send(request); !r) return std::unexpected(std::move(r.error()));
    return read_line();
  }

 private:
  std::string timeout() const {
    return "timed out: no complete exchange within " + std::to_string(budget_.count()) + " ms";
  }

  // Waits until the socket is ready for `events` or the deadline passes.
  Outcome<> wait(short events) const {
    for (;;) {
      // Rounded up so that a last fraction of a millisecond still sleeps: 0.4 ms becomes 1, where
      // 0 would count as timed out early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return std::unexpected(timeout());
      pollfd p{fd_, events, 0};
      // The cap keeps the value within int; with 90 s left, poll waits 60 s, the loop comes round
      // and the next poll waits about 30 s.
      int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
      // Error and hang-up events also end the wait here; the caller's next socket call finds out
      // what happened.
      if (n > 0) return {};
      if (n < 0 && errno != EINTR) return system_failure("cannot wait for the service", errno);
    }
  }

  Outcome<> connect() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = path_.native();
    const std::string doing = "cannot connect to " + path;
    // The path needs room for its terminating zero, so a path exactly as long as sun_path is
    // refused as well.
    if (path.size() >= sizeof(address.sun_path)) return system_failure(doing, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
      if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return {};
      if (errno == EINTR) continue;
      // A Unix socket reports a full backlog this way without starting a connection, so there is
      // nothing to poll for and the connect has to be repeated.
      if (errno == EAGAIN) {
        // The daemon's backlog is full: it may drain before the deadline.
        if (auto r = pause(); !r) return r;
        continue;
      }
      if (errno != EINPROGRESS) return system_failure(doing, errno);
      if (auto r = wait(POLLOUT); !r) return r;
      // Becoming writable only says that the attempt is over; SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t size = sizeof(error);
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error != 0) return system_failure(doing, error);
      return {};
    }
  }

  Outcome<> pause() const {
    auto left = deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return std::unexpected(timeout());
    // Sleeps 10 ms, or less near the end: with 3 ms left the step is 3 ms, and the next call
    // reports the timeout.
    auto step = std::min<Clock::duration>(left, std::chrono::milliseconds(10));
    ::poll(nullptr, 0,
           static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
    return {};
  }

  Outcome<> send(std::string_view bytes) const {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a closed peer show up as EPIPE; otherwise SIGPIPE could end the whole
      // process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n >= 0) {
        // A send may take only part of the bytes; the view shrinks to what is still unsent.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == ECONNRESET) return failed(kClosed);
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return system_failure("cannot send the request", errno);
      if (auto r = wait(POLLOUT); !r) return r;
    }
    return {};
  }

  Outcome<std::string> read_line() const {
    std::string line;
    char buffer[kReadBuffer];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n > 0) {
        std::string_view got(buffer, static_cast<std::size_t>(n));
        // The first newline ends the reply, and bytes received after it are dropped.
        if (auto end = got.find('\n'); end != got.npos) {
          line.append(got.substr(0, end));
          // Checked on the whole line, since the carriage return may have arrived in an earlier
          // read than the newline.
          if (line.ends_with('\r')) line.pop_back();
          return line;
        }
        line.append(got);
        continue;
      }
      // A peer that closes with our request unread resets the connection.
      if (n == 0 || errno == ECONNRESET) return failed(kClosed);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return system_failure("cannot read the reply", errno);
      if (auto r = wait(POLLIN); !r) return std::unexpected(std::move(r.error()));
    }
  }

  std::filesystem::path path_;
  std::chrono::milliseconds budget_;
  Clock::time_point deadline_;
  int fd_ = -1;
};

// Steps after the reply line: what it says, printed result included.
Outcome<> judge(const std::string& line, std::ostream& out) {
  auto reply = json::parse(line);
  if (!reply) return failed("invalid reply: " + reply.error().text);
  const json::Object* members = reply->if_object();
  if (members != nullptr) {
    // An error member decides the outcome even if a result is present too.
    if (const json::Value* error = members->find("error"))
      return failed("error reply: " + json::to_string(*error));
  }
  // A reply that parses but is not an object ends up as "missing result".
  const json::Value* result = members == nullptr ? nullptr : members->find("result");
  if (result == nullptr) return failed("missing result");
  // Printed before the refusal check, so a refused request still shows its result although the
  // call fails.
  out << json::to_pretty_string(*result) << '\n' << std::flush;
  if (const json::Object* fields = result->if_object()) {
    const json::Value* accepted = fields->find("accepted");
    // Only an explicit false is a refusal; a missing or non-boolean "accepted" counts as success.
    if (accepted != nullptr && accepted->is_bool() && !accepted->as_bool())
      return failed("service refused request");
  }
  return {};
}

ServiceCall make(std::filesystem::path socket, std::string method, json::Value params) {
  return ServiceCall{std::move(socket), std::move(method), std::move(params)};
}

}  // namespace

ServiceCall enable_policy(std::filesystem::path socket) {
  return make(std::move(socket), "robot.enable", json::Object{{"on", true}});
}

ServiceCall disable_policy(std::filesystem::path socket) {
  return make(std::move(socket), "robot.enable", json::Object{{"on", false}});
}

ServiceCall relax(std::filesystem::path socket) {
  return make(std::move(socket), "robot.relax", json::Object{});
}

ServiceCall init(std::filesystem::path socket) {
  return make(std::move(socket), "robot.init", json::Object{});
}

std::string request_line(const ServiceCall& call) {
  // The members in ascending name order, as the daemon's own writer gives them.
  std::string line = R"({"id":1,"jsonrpc":"2.0","method":)";
  json::append_string(line, call.method);
  line += R"(,"params":)";
  json::write(line, call.params);
  // The newline ends the request, as it ends the reply in read_line().
  line += "}\n";
  return line;
}

int call(const ServiceCall& call) {
  // Qualified because the parameter hides the function's name.
  return service_client::call(call, std::cout, std::cerr, kDeadline);
}

// Returns 0 on success and 1 on any failure; results go to `out`, the failure line to `err`.
int call(const ServiceCall& call, std::ostream& out, std::ostream& err,
         std::chrono::milliseconds deadline) {
  Exchange exchange(call.socket, deadline);
  auto line = exchange.run(request_line(call));
  Outcome<> outcome = line ? judge(*line, out) : std::unexpected(std::move(line.error()));
  if (outcome) return 0;
  err << kFailurePrefix << outcome.error() << '\n' << std::flush;
  return 1;
}

}  // namespace gaitd::service_client
