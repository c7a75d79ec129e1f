#pragma once
// Starting a child program: the one way for every robot program.
//
// A child is started from an argument vector, never through a shell:
// argv[0] is looked up on PATH unless it holds a "/", and every other word
// reaches the program as it is. Whatever the starting thread runs with, the
// child starts clean: default scheduling (SCHED_OTHER, priority 0), an empty
// signal mask, the default action for every signal, and no descriptor of the
// parent's but its three standard streams. Each stream is the null device, a
// pipe to the parent, or the parent's own (for a tool that needs the
// terminal).
//
// With `die_with_parent` the child is sent SIGKILL when the thread that
// started it ends, the death of the whole process included. A parent that
// dies before the child has armed this makes the child exit before the
// program runs. Start such children from a thread that lives as long as they
// should.
//
// Ownership: one thread at a time owns a ChildProcess. Destroying one that
// still runs kills (SIGKILL) and reaps it; `detach` hands a child that must
// outlive its owner to a reaper of its own. No child is left a zombie.
//
// Failures are values: `spawn` fails with the system's reason (a program
// that is not on PATH: no_such_file_or_directory); waits fail only as said.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "zorl/owned_fd.hpp"

namespace zorl {

// Where one standard stream of the child goes.
enum class ChildStream { null_device, pipe, inherit };

struct ChildOptions {
  ChildStream input = ChildStream::null_device;
  ChildStream output = ChildStream::null_device;
  ChildStream errors = ChildStream::null_device;
  bool die_with_parent = false;
  // The child leads a session of its own, away from the parent's terminal.
  bool new_session = false;
};

// How a child ended, as waitpid tells it.
struct ExitStatus {
  int raw = 0;
  // Exited by itself with status 0.
  bool success() const;
};

using ChildDeadline = std::chrono::steady_clock::time_point;

class ChildProcess {
 public:
  static std::expected<ChildProcess, std::error_code> spawn(const std::vector<std::string>& argv,
                                                            const ChildOptions& options = {});

  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The parent's ends of the pipes asked for, each once; empty otherwise.
  OwnedFd take_input() { return std::move(input_); }
  OwnedFd take_output() { return std::move(output_); }
  OwnedFd take_errors() { return std::move(errors_); }

  // Without waiting: true once the child has ended (it is reaped then) or
  // can no longer be asked about; either way it is gone for its owner.
  bool exited();
  // Like `exited`, but leaves an ended child to be reaped by `exited` or
  // `kill`, for an owner that only looks.
  bool has_ended() const;
  // How it ended; none until `exited` or a wait has seen it end, and none
  // for a child that could not be asked.
  std::optional<ExitStatus> status() const { return status_; }
  // Blocks until the child ends or `deadline` passes; none at the deadline
  // with the child still running.
  std::optional<ExitStatus> wait_until(ChildDeadline deadline);
  std::optional<ExitStatus> wait();
  // SIGKILL when it still runs, then reaps it. Errors are ignored.
  void kill();
  // Lets a child go that is meant to outlive its owner: a detached thread
  // reaps it whenever it ends.
  void detach();

  // Readable once the child has ended, for a poll loop of the owner's; -1 on
  // a kernel without process descriptors.
  int exit_descriptor() const { return exit_fd_.get(); }

 private:
  ChildProcess() = default;
  bool reap(int flags);

  pid_t pid_ = -1;  // -1 once reaped, detached or moved from
  std::optional<ExitStatus> status_;
  OwnedFd exit_fd_;
  OwnedFd input_;
  OwnedFd output_;
  OwnedFd errors_;
};

// What a child wrote before it ended.
struct CollectedChild {
  ExitStatus status;
  std::string output;
  std::string errors;
  // More than `cap` bytes came on a stream; the rest was read and dropped.
  bool truncated = false;
};

// Reads the child's output and error pipes (those it was given) to their
// end, keeping at most `cap` bytes of each, then reaps it. At `deadline` the
// child is killed and the call fails with timed_out; a read that fails ends
// the wait with its error. Blocks the calling thread.
std::expected<CollectedChild, std::error_code> collect(ChildProcess& child, std::size_t cap,
                                                       std::optional<ChildDeadline> deadline = {});

}  // namespace zorl
