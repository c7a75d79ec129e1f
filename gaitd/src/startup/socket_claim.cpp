/*
 * Claims the daemon's Unix socket for one instance and returns it listening. claim_and_bind first
 * takes a lock on a file beside the socket, then binds; if the address is in use, it probes for a
 * live listener and removes the socket file only when the connection is refused. The lock and the
 * listener are returned together, since the claim lasts only while the lock's descriptor stays
 * open.
 */
#include "gaitd/startup/socket_claim.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "zorl/log.hpp"

namespace gaitd::ipc {
namespace {

zorl::Error os_error(int code) {
  return zorl::Error(std::system_category().message(code));
}

zorl::Result<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A path exactly as long as sun_path is refused too, because the terminating zero needs the last
  // byte.
  if (text.size() >= sizeof(address.sun_path)) return zorl::fail(os_error(ENAMETOOLONG));
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

zorl::Result<OwnedFd> stream_socket() {
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return zorl::fail(os_error(errno));
  return fd;
}

// The errno of a failed bind, or 0 with a listening socket in `listener`.
zorl::Result<int> try_bind(const sockaddr_un& address, OwnedFd& listener) {
  auto fd = stream_socket();
  if (!fd) return zorl::fail(fd.error());
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is copied into the result before the destructor of fd closes the socket and can change
    // it.
    return errno;
  }
  if (::listen(fd->get(), SOMAXCONN) != 0) return zorl::fail(os_error(errno));
  listener = std::move(*fd);
  return 0;
}

enum class Probe { refused, answered_or_silent };

// A blocking connect bounded by the send time-out: a Unix socket whose
// backlog stays full for that long fails with EAGAIN.
zorl::Result<Probe> probe(const sockaddr_un& address, std::chrono::milliseconds timeout) {
  auto fd = stream_socket();
  if (!fd) return zorl::fail(fd.error());
  timeval limit{};
  // tv_usec must stay below one million, so 1500 ms is split into 1 s and 500000 us. A timeout of
  // zero would mean no limit at all.
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd->get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
    return zorl::fail(os_error(errno));
  }
  if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return Probe::answered_or_silent;
  }
  switch (errno) {
    // Refused means the socket file exists but nothing listens on it. A time-out may be a busy
    // daemon, so it counts as a live one.
    case ECONNREFUSED:
      return Probe::refused;
    case EAGAIN:
    case EINPROGRESS:
    case ETIMEDOUT:
      return Probe::answered_or_silent;
    default:
      return zorl::fail(os_error(errno));
  }
}

}  // namespace

OwnedFd::~OwnedFd() {
  reset();
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    reset();
    // release empties other, so exactly one object closes the descriptor.
    fd_ = other.release();
  }
  return *this;
}

int OwnedFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::filesystem::path lock_path(const std::filesystem::path& socket) {
  std::filesystem::path lock = socket;
  // Appends to the file name: "gaitd.sock" becomes "gaitd.sock.lock".
  lock += ".lock";
  return lock;
}

zorl::Result<InstanceLock> claim_socket(const std::filesystem::path& socket) {
  const auto folder = socket.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return zorl::fail(error.message());
  }
  // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps programs
  // started later from inheriting the descriptor and with it the lock.
  OwnedFd file(::open(lock_path(socket).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return zorl::fail(os_error(errno));
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return zorl::fail(LOCK_HELD_TEXT);
    return zorl::fail(os_error(errno));
  }
  return InstanceLock{std::move(file)};
}

zorl::Result<ClaimedSocket> claim_and_bind(const std::filesystem::path& socket,
                                           std::chrono::milliseconds probe_timeout) {
  // The lock comes before any look at the socket, so two starting instances cannot both judge it
  // stale and unlink each other's.
  auto lock = claim_socket(socket);
  if (!lock) return zorl::fail(lock.error());

  struct stat seen {};
  // lstat does not follow links, so a link to a socket is refused as well as an ordinary file.
  if (::lstat(socket.c_str(), &seen) == 0) {
    if (!S_ISSOCK(seen.st_mode)) return zorl::fail(NOT_A_SOCKET_TEXT);
  } else if (errno != ENOENT) {
    return zorl::fail(os_error(errno));
  }

  auto address = unix_address(socket);
  if (!address) return zorl::fail(address.error());
  OwnedFd listener;
  auto bound = try_bind(*address, listener);
  if (!bound) return zorl::fail(bound.error());
  if (*bound == EADDRINUSE) {
    auto probed = probe(*address, probe_timeout);
    if (!probed) return zorl::fail(probed.error());
    if (*probed == Probe::answered_or_silent) return zorl::fail(os_error(EADDRINUSE));
    zorl::log::warn(zorl::log::daemon_target, "removing stale socket", {{"path", socket.string()}});
    if (::unlink(socket.c_str()) != 0) return zorl::fail(os_error(errno));
    // Binds once more without a second probe; if the address is in use again, the error is
    // returned below.
    bound = try_bind(*address, listener);
    if (!bound) return zorl::fail(bound.error());
  }
  if (*bound != 0) return zorl::fail(os_error(*bound));

  // bind creates the file with a mode shaped by the umask, so the intended mode is set explicitly.
  if (::chmod(socket.c_str(), SOCKET_MODE) != 0) return zorl::fail(os_error(errno));
  return ClaimedSocket{std::move(*lock), std::move(listener)};
}

}  // namespace gaitd::ipc
