#include "zorl/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "child_shim.hpp"

extern char** environ;

namespace zorl {
namespace {

std::error_code system_error(int error) {
  return {error, std::system_category()};
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The clean start every child gets, whatever the calling thread runs with.
void clean_attributes(posix_spawnattr_t& attributes, bool new_session) {
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setschedpolicy(&attributes, SCHED_OTHER);
  const sched_param lowest{.sched_priority = 0};
  ::posix_spawnattr_setschedparam(&attributes, &lowest);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSCHEDULER;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setflags(&attributes, flags);
}

// Wires one standard stream; the parent's end of a pipe into `parent_end`.
std::error_code wire(posix_spawn_file_actions_t& actions, int fd, ChildStream stream,
                     OwnedFd& parent_end, std::vector<OwnedFd>& child_ends) {
  switch (stream) {
    case ChildStream::inherit:
      return {};
    case ChildStream::null_device:
      ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
      return {};
    case ChildStream::pipe: {
      int ends[2];
      // Both ends close on exec: the child keeps only its dup'ed copy, so
      // the parent's close is the end of the stream for it.
      if (::pipe2(ends, O_CLOEXEC) != 0) return system_error(errno);
      const bool child_reads = fd == STDIN_FILENO;
      parent_end = OwnedFd(ends[child_reads ? 1 : 0]);
      child_ends.emplace_back(ends[child_reads ? 0 : 1]);
      ::posix_spawn_file_actions_adddup2(&actions, child_ends.back().get(), fd);
      return {};
    }
  }
  return {};
}

// The shim's exec report: an errno, or none once the program runs.
std::optional<int> read_report(int fd) {
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &error, sizeof error);
    if (got < 0 && errno == EINTR) continue;
    if (got == static_cast<ssize_t>(sizeof error)) return error;
    return std::nullopt;
  }
}

int open_exit_descriptor(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

bool ExitStatus::success() const {
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(
    const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return std::unexpected(system_error(EINVAL));
  SpawnSetup setup;
  clean_attributes(setup.attributes, options.new_session);
  ChildProcess child;
  std::vector<OwnedFd> child_ends;
  for (const auto& [fd, stream, end] :
       {std::tuple{STDIN_FILENO, options.input, &child.input_},
        std::tuple{STDOUT_FILENO, options.output, &child.output_},
        std::tuple{STDERR_FILENO, options.errors, &child.errors_}}) {
    if (const auto error = wire(setup.actions, fd, stream, *end, child_ends)) {
      return std::unexpected(error);
    }
  }

  // Every child starts as the shim, which reports a failed exec of the
  // program on its descriptor 3.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
  const OwnedFd report(ends[0]);
  OwnedFd report_write(ends[1]);
  // dup2 onto the same number would leave close-on-exec set.
  if (report_write.get() == detail::SHIM_REPORT_FD) {
    report_write = OwnedFd(::fcntl(report_write.get(), F_DUPFD_CLOEXEC, 4));
    if (!report_write) return std::unexpected(system_error(errno));
  }
  ::posix_spawn_file_actions_adddup2(&setup.actions, report_write.get(), detail::SHIM_REPORT_FD);
  child_ends.push_back(std::move(report_write));
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, detail::SHIM_REPORT_FD + 1);

  std::vector<std::string> words = {detail::child_shim_marker(),
                                    std::to_string(options.die_with_parent ? ::getpid() : 0)};
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/proc/self/exe", &setup.actions, &setup.attributes,
                                   args.data(), environ);
  if (failed != 0) return std::unexpected(system_error(failed));
  child.pid_ = pid;
  child_ends.clear();
  if (const auto error = read_report(report.get())) {
    child.wait();
    return std::unexpected(system_error(*error));
  }
  child.exit_fd_ = OwnedFd(open_exit_descriptor(pid));
  return child;
}

ChildProcess::~ChildProcess() {
  kill();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      exit_fd_(std::move(other.exit_fd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    exit_fd_ = std::move(other.exit_fd_);
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    errors_ = std::move(other.errors_);
  }
  return *this;
}

bool ChildProcess::reap(int flags) {
  if (pid_ < 0) return true;
  int raw = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &raw, flags);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;
  if (reaped == pid_) status_ = ExitStatus{raw};
  pid_ = -1;
  exit_fd_.reset();
  return true;
}

bool ChildProcess::exited() {
  return reap(WNOHANG);
}

bool ChildProcess::has_ended() const {
  if (pid_ < 0) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return true;
  }
  return info.si_pid != 0;
}

std::optional<ExitStatus> ChildProcess::wait() {
  reap(0);
  return status_;
}

std::optional<ExitStatus> ChildProcess::wait_until(ChildDeadline deadline) {
  while (!exited()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (exit_fd_) {
      pollfd ended{.fd = exit_fd_.get(), .events = POLLIN, .revents = 0};
      ::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    } else {
      // Without process descriptors there is nothing to wait on but time.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  return status_;
}

void ChildProcess::kill() {
  if (exited()) return;
  ::kill(pid_, SIGKILL);
  reap(0);
}

void ChildProcess::detach() {
  if (exited()) return;
  const pid_t pid = std::exchange(pid_, -1);
  exit_fd_.reset();
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No reaper to be had: the child stays a zombie until this process ends.
  }
}

std::expected<CollectedChild, std::error_code> collect(ChildProcess& child, std::size_t cap,
                                                       std::optional<ChildDeadline> deadline) {
  CollectedChild collected;
  OwnedFd streams[2] = {child.take_output(), child.take_errors()};
  std::string* into[2] = {&collected.output, &collected.errors};
  const auto timed_out = [&] {
    child.kill();
    return std::unexpected(system_error(ETIMEDOUT));
  };
  char chunk[4096];
  while (streams[0] || streams[1]) {
    pollfd fds[2] = {{streams[0].get(), POLLIN, 0}, {streams[1].get(), POLLIN, 0}};
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return timed_out();
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (!streams[i] || fds[i].revents == 0) continue;
      const ssize_t got = ::read(streams[i].get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(system_error(errno));
      if (got == 0) {
        streams[i].reset();
        continue;
      }
      const std::size_t room = cap - std::min(cap, into[i]->size());
      const std::size_t kept = std::min(room, static_cast<std::size_t>(got));
      into[i]->append(chunk, kept);
      if (kept < static_cast<std::size_t>(got)) collected.truncated = true;
    }
  }
  const auto status = deadline ? child.wait_until(*deadline) : child.wait();
  if (!status) {
    if (child.pid() >= 0) return timed_out();
    // Reaped by someone else: how it ended is not known.
    return std::unexpected(system_error(ECHILD));
  }
  collected.status = *status;
  return collected;
}

}  // namespace zorl
