#pragma once
// Claiming the daemon's Unix socket, so that exactly one gaitd serves a path.
//
// The claim is an exclusive advisory lock on the instance lock file (the
// socket path with ".lock" appended), held for as long as the `InstanceLock`
// lives and released by closing it. The lock file is created 0600 without
// following a symbolic link: a lock that any local user could take would let
// them keep gaitd from ever starting. The file is never removed.
//
// With the lock held, a socket file left at the path can only be a leftover
// of a daemon that died, or something that is not ours: a path that is not a
// socket is refused untouched; a socket file whose connection is refused is
// stale and replaced; one that answers, or stays silent for a second, keeps
// the claim refused.
//
// Called from the main thread during start-up; the calls block (the probe
// for at most `probe_timeout`). Failures are values whose text is logged.
#include <chrono>
#include <filesystem>

#include "zorl/error.hpp"

namespace gaitd::ipc {

inline constexpr const char* LOCK_HELD_TEXT = "another gaitd owns this socket";
inline constexpr const char* NOT_A_SOCKET_TEXT =
    "the socket path exists and is not a socket; refusing to bind over it";
inline constexpr std::chrono::milliseconds PROBE_TIMEOUT{1000};
inline constexpr unsigned SOCKET_MODE = 0660;

// A file descriptor closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;

  int get() const { return fd_; }
  // Hands the descriptor over; the owner no longer closes it.
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// The open, locked instance lock file. Closing it releases the lock.
struct InstanceLock {
  OwnedFd file;
};

// The instance lock file of a socket path: the path with ".lock" appended.
std::filesystem::path lock_path(const std::filesystem::path& socket);

// Creates the socket's folder when missing, opens the lock file and takes the
// lock without waiting. Fails with LOCK_HELD_TEXT while another process (or
// another open of the file) holds it.
zorl::Result<InstanceLock> claim_socket(const std::filesystem::path& socket);

// What a successful claim holds: the lock and a listening socket at the path,
// its permission bits set to SOCKET_MODE.
struct ClaimedSocket {
  InstanceLock lock;
  OwnedFd listener;
};

// The whole claim: the lock, then the look at the path (NOT_A_SOCKET_TEXT),
// the bind, the stale-socket probe with its replacement, and the mode. Logs
// WARN "removing stale socket" {path} when it replaces a leftover file.
zorl::Result<ClaimedSocket> claim_and_bind(const std::filesystem::path& socket,
                                           std::chrono::milliseconds probe_timeout = PROBE_TIMEOUT);

}  // namespace gaitd::ipc
