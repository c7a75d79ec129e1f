#pragma once
// A child program the daemon starts and ends itself: its standard input is a
// pipe or the null device, its output and error go to the null device, and
// it is ended with SIGKILL. The player owns each child on the control thread;
// a writer thread may own the child's input pipe, taken with `take_input`.
//
// Failures: `spawn` fails with the system's reason (a program that is not on
// PATH included). Destroying a child that still runs kills and reaps it, so no
// child outlives its owner and none is left a zombie.
#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace gaitd::process {

// A file descriptor closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept;
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class Stdin { null_device, pipe };

class ChildProcess {
 public:
  // Starts `argv[0]`, looked up on PATH, with the daemon's environment.
  static std::expected<ChildProcess, std::error_code> spawn(const std::vector<std::string>& argv,
                                                            Stdin input);

  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Without waiting: the child has ended (it is reaped then), or it can no
  // longer be asked about it; either way it is gone for its owner.
  bool exited();
  // Like `exited`, but leaves an ended child to be reaped by `exited` or `kill`.
  bool has_ended() const;
  // SIGKILL when still running, then waits for it. Errors are ignored.
  void kill();

  // The write end of the input pipe, once; empty for Stdin::null_device.
  OwnedFd take_input() { return std::move(input_); }

 private:
  ChildProcess(pid_t pid, OwnedFd input) : pid_(pid), input_(std::move(input)) {}

  pid_t pid_ = -1;  // -1 once reaped or moved from
  OwnedFd input_;
};

// Writes all of `bytes`, retrying short writes and interruptions; false on
// any failure (a closed pipe included when SIGPIPE is blocked or ignored).
bool write_all(int fd, const void* bytes, std::size_t size);

}  // namespace gaitd::process
