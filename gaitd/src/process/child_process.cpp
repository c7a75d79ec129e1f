/*
 * Starts a child program with its output discarded and its input either empty or a pipe from the
 * parent, and makes sure it is killed and reaped. OwnedFd closes its descriptor once, and
 * ChildProcess owns one pid; in both, -1 means nothing is owned. Clearing the pid after reaping
 * matters, because the system may give that number to another process.
 */
#include "gaitd/process/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace gaitd::process {

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd::OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak when overwritten.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  SpawnSetup() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnSetup() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(
    const std::vector<std::string>& argv, Stdin input) {
  SpawnSetup setup;
  OwnedFd read_end;
  OwnedFd write_end;
  // Both ends close on exec: the child gets only its dup'ed copy, so the
  // writer's close is the end of input for it.
  if (input == Stdin::pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
    // Owned at once, so the error returns below close both ends. The parent's read end also closes
    // on return, which lets a write fail once the child is gone.
    read_end = OwnedFd(ends[0]);
    write_end = OwnedFd(ends[1]);
    ::posix_spawn_file_actions_adddup2(&setup.actions, read_end.get(), STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the caller's strings, which must stay unchanged until the spawn call
  // returns. The argv list needs at least the program name.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, args[0], &setup.actions, nullptr, args.data(), environ);
  // posix_spawnp returns its error code directly, so errno is not used here.
  if (failed != 0) return std::unexpected(std::error_code(failed, std::system_category()));
  return ChildProcess(pid, std::move(write_end));
}

ChildProcess::~ChildProcess() {
  kill();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The current child is ended before its pid is replaced, or nothing would reap it.
    kill();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::move(other.input_);
  }
  return *this;
}

bool ChildProcess::exited() {
  if (pid_ < 0) return true;
  int status = 0;
  pid_t reaped;
  do {
    // Does not block: 0 means the child still runs. An error other than an interruption counts as
    // exited, as there is nothing left to wait for.
    reaped = ::waitpid(pid_, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;
  pid_ = -1;
  return true;
}

bool ChildProcess::has_ended() const {
  if (pid_ < 0) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so this const check keeps the pid valid for a later
  // exited() or kill(). With no exit to report, si_pid stays 0.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return true;
  }
  return info.si_pid != 0;
}

void ChildProcess::kill() {
  // Also reaps a child that ended by itself, so the signal below never goes to a pid already given
  // up.
  if (exited()) return;
  ::kill(pid_, SIGKILL);
  // Blocks until the killed child is reaped, so no zombie stays behind.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool write_all(int fd, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, next, size);
    // A write may take only part: of 10 bytes, 4 go out, and the next round sends the other 6.
    // After a false return, some bytes may already have been sent.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace gaitd::process
