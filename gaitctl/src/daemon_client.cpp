/*
 * Talks to a daemon over a Unix stream socket, with one message to a line. connect() opens the
 * socket and gives the client two descriptors for it, which the client owns and closes. call()
 * sends a numbered request and reads until the response with that number arrives, printing
 * progress on the way. hello() is such a call and compares API versions. Errors come back as
 * ToolError, where kUnreachable marks a failed connection and kLocalFailure covers, among others,
 * answers that cannot be used.
 */
#include <gaitctl/daemon_client.hpp>

#include <gaitctl/progress_line.hpp>
#include <json/reader.hpp>
#include <rpc/lines.hpp>
#include <rpc/release.hpp>
#include <rpc/robot_params.hpp>
#include <rpc/update_records.hpp>
#include <zorl/utf8.hpp>
#include <zorl/white_space.hpp>

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace gaitctl {

namespace {

// Turns the error number from connecting into advice; a missing socket, a refused user and a dead
// listener each need a different remedy.
std::string hint(int error, std::string_view daemon) {
  switch (error) {
    case ENOENT:
      return fmt::format(
          "Nothing is listening at that path. Is the service running, and is this the socket it "
          "was told to use?  systemctl status {}",
          daemon);
    case EACCES:
    case EPERM:
      return fmt::format(
          "The socket refused this user rather than being absent, so {} is running\n"
          "and this is group membership, not a crash. It is root:robot mode 0660, and a\n"
          "process's groups are fixed when it starts — so a group added since this shell\n"
          "began is not in it. Installing adds the operator to `robot`, so usually:\n"
          "  newgrp robot\n"
          "Check with `id -nG`; a new login has it already. If `robot` is not there at all,\n"
          "`sudo usermod -aG robot $USER` and log out. `sudo gaitctl …` works regardless.",
          daemon);
    case ECONNREFUSED:
      return fmt::format(
          "The socket file is there but nothing is accepting on it, which is what a daemon that "
          "died leaves behind.  systemctl status {}",
          daemon);
    default:
      return fmt::format("Is the service running?  systemctl status {}", daemon);
  }
}

// Connects a close-on-exec stream socket; the error number on failure.
std::expected<int, int> connect_socket(const std::filesystem::path& path) {
  const std::string& text = path.native();
  sockaddr_un address{};
  // The terminating zero must fit too, hence >=. On Linux sun_path has 108 bytes, so the longest
  // path is 107.
  if (text.size() >= sizeof(address.sun_path)) return std::unexpected(ENAMETOOLONG);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // A signal only interrupted the call, so it is made again.
    if (errno == EINTR) continue;
    // Saved first, because close() may change errno.
    int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  return fd;
}

// One flag for the whole process, shared by all clients.
std::atomic<bool>& api_warning_given() {
  static std::atomic<bool> given{false};
  return given;
}

void warn_about_api(std::string_view daemon, std::uint32_t api_version) {
  // Reads and sets the flag in one step, so the warning appears once even when several daemons
  // differ or threads race.
  if (api_warning_given().exchange(true)) return;
  // A string_view need not end in a zero, so the name is printed with an explicit length.
  std::fprintf(stderr,
               "warning: %.*s speaks API v%u and this gaitctl speaks v%u, so they were not built "
               "together. Carrying on — a call that cannot be served will name itself. "
               "`/usr/local/bin/gaitctl` follows the installed release: older than the daemon "
               "means this is a copy from somewhere else, newer means the few seconds after an "
               "update.\n",
               static_cast<int>(daemon.size()), daemon.data(), api_version, rpc::kApiVersion);
}

}  // namespace

// Takes ownership of both descriptors. The reader uses read_fd but does not close the client's
// record of it, so the two must stay together.
DaemonClient::DaemonClient(std::string daemon, int read_fd, int write_fd)
    : daemon_(std::move(daemon)),
      read_fd_(read_fd),
      write_fd_(write_fd),
      reader_(std::make_unique<LineReader>(read_fd)) {}

// The source is left with -1 in both fields, so its destructor closes nothing. The request
// numbering goes on from where it was.
DaemonClient::DaemonClient(DaemonClient&& other) noexcept
    : daemon_(std::move(other.daemon_)),
      read_fd_(std::exchange(other.read_fd_, -1)),
      write_fd_(std::exchange(other.write_fd_, -1)),
      next_id_(other.next_id_),
      reader_(std::move(other.reader_)) {}

DaemonClient& DaemonClient::operator=(DaemonClient&& other) noexcept {
  // Without this test, assigning a client to itself would close the descriptors it is about to
  // keep.
  if (this != &other) {
    // The old descriptors must go before they are overwritten, or they would leak.
    close_descriptors();
    daemon_ = std::move(other.daemon_);
    read_fd_ = std::exchange(other.read_fd_, -1);
    write_fd_ = std::exchange(other.write_fd_, -1);
    next_id_ = other.next_id_;
    reader_ = std::move(other.reader_);
  }
  return *this;
}

DaemonClient::~DaemonClient() { close_descriptors(); }

void DaemonClient::close_descriptors() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
  // The -1 marks them as gone, so a second call does nothing.
  read_fd_ = write_fd_ = -1;
}

ToolResult<DaemonClient> DaemonClient::connect(std::string_view daemon,
                                               const std::filesystem::path& socket) {
  auto fd = connect_socket(socket);
  if (!fd) {
    return std::unexpected(ToolError{fmt::format("cannot reach {} at {}: {}\n{}", daemon,
                                                 socket.string(), os_error(fd.error()),
                                                 hint(fd.error(), daemon)),
                                     kUnreachable});
  }
  // A second descriptor for the same socket lets reading and writing each have one to close.
  // Close-on-exec has to be asked for, as a plain dup() would not carry it over.
  int writer = ::fcntl(*fd, F_DUPFD_CLOEXEC, 0);
  if (writer < 0) {
    // No client owns the descriptor yet, so it is closed by hand, again after saving errno.
    int error = errno;
    ::close(*fd);
    return std::unexpected(
        ToolError{"could not split the socket: " + os_error(error), kLocalFailure});
  }
  return DaemonClient(std::string(daemon), *fd, writer);
}

ToolResult<rpc::HelloResult> DaemonClient::hello() {
  auto reply = call(rpc::Method::of<rpc::MethodId::hello>(rpc::HelloParams{rpc::kApiVersion}));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The daemon answered but refused, so its own message is passed on.
  if (reply->error) return std::unexpected(ToolError{reply->error->message, kLocalFailure});
  const ToolError unexpected_shape{"daemon answered hello in an unexpected shape", kLocalFailure};
  // A missing result and an unreadable one give the same error.
  if (!reply->result) return std::unexpected(unexpected_shape);
  auto result = json::read_value<rpc::HelloResult>(*reply->result);
  if (!result) return std::unexpected(unexpected_shape);
  // A different version only warns; the result is still returned, and the caller may go on.
  if (result->api_version != rpc::kApiVersion) warn_about_api(daemon_, result->api_version);
  return std::move(*result);
}

// For callers that need only success or failure; the version warning still comes from hello().
ToolResult<void> DaemonClient::check_hello() {
  auto result = hello();
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

ToolResult<void> DaemonClient::send_request(const rpc::Request& request) {
  std::string line;
  line.reserve(128);
  request.write(line);
  // The newline ends the message. It joins the same buffer, so request and ending go out through
  // one write_all.
  line.push_back('\n');
  auto written = rpc::write_all(write_fd_, line);
  if (!written) {
    // Error 0 means the write stopped short without an error number, so os_error would have
    // nothing to describe.
    std::string error =
        written.error() == 0 ? "failed to write whole buffer" : os_error(written.error());
    return std::unexpected(ToolError{"could not send request: " + error, kUnreachable});
  }
  return {};
}

ToolResult<rpc::Response> DaemonClient::call(const rpc::Method& method) {
  // Counted up even when sending fails, so a number is not used for two requests.
  const std::uint64_t id = next_id_++;
  if (auto sent = send_request(rpc::Request::for_call(rpc::Id::number(id), method)); !sent)
    return std::unexpected(std::move(sent.error()));
  const rpc::Id wanted = rpc::Id::number(id);
  std::string line;
  for (;;) {
    // The buffer is reused, so the last line must be cleared out.
    line.clear();
    auto got = reader_->read_line(line);
    if (!got)
      return std::unexpected(ToolError{"connection lost: " + os_error(got.error()), kUnreachable});
    // A count of 0 is the end of the stream; a blank line is skipped further down.
    if (*got == 0) return std::unexpected(ToolError{daemon_ + " closed the connection", kUnreachable});
    if (!zorl::is_utf8(line)) {
      return std::unexpected(
          ToolError{"connection lost: stream did not contain valid UTF-8", kUnreachable});
    }
    const std::string_view stripped = zorl::trim_white_space(line);
    if (stripped.empty()) continue;
    // A request without an id is a notification. It is tried before the response, and one that is
    // not progress is dropped silently; neither kind ends the wait.
    if (auto request = rpc::Request::read(stripped); request && !request->id) {
      if (auto progress = rpc::Progress::from_notification(*request)) print_progress(*progress);
      continue;
    }
    auto response = rpc::Response::read(stripped);
    if (!response) {
      return std::unexpected(ToolError{
          fmt::format("malformed response: {}: {}", response.error().text, stripped),
          kLocalFailure});
    }
    // Any other response is dropped and reading goes on: while 5 is wanted, an answer to 4 is
    // passed over.
    if (response->id == wanted) return std::move(*response);
  }
}

}  // namespace gaitctl
