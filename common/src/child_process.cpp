/*
 * Starts a child process with its standard streams wired as asked, then waits for it, kills it,
 * detaches it or gathers its output. Spawning fills a plan of stream sources, program paths and
 * arguments, and hands it to detail::start_child. From then on pid_ is the state the methods
 * share: non-negative while the child is unreaped, -1 once it is reaped, moved away or detached.
 * Waiting and killing go through reap(), which records the status and clears pid_. An object
 * destroyed while it still holds a running child kills it, so a child meant to outlive its owner
 * must be detached first.
 */
#include "zorl/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "child_start.hpp"

extern char** environ;

namespace zorl {
namespace {

std::error_code system_error(int error) {
  return {error, std::system_category()};
}

// A descriptor above the standard three, so that wiring one standard stream
// never overwrites the source of another; close-on-exec like the original.
std::expected<OwnedFd, std::error_code> above_standard(OwnedFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  // Takes the lowest free number from 3 up; the original descriptor closes when `fd` goes out of
  // scope.
  OwnedFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved) return std::unexpected(system_error(errno));
  return moved;
}

// Where one standard stream comes from: nothing (the parent's own), the null
// device, or the child's end of a pipe whose other end goes to `parent_end`.
// Every descriptor made here closes on exec, so the child keeps only the
// copies on 0, 1 and 2 and the parent's close ends the stream for it.
std::expected<OwnedFd, std::error_code> source_of(int fd, ChildStream stream, OwnedFd& parent_end) {
  switch (stream) {
    case ChildStream::inherit:
      return OwnedFd();
    case ChildStream::null_device: {
      OwnedFd null(::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
      if (!null) return std::unexpected(system_error(errno));
      return above_standard(std::move(null));
    }
    case ChildStream::pipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
      // Pipe end 0 is read and end 1 written, so for standard input the child gets ends[0] and the
      // parent ends[1]; for the other two it is the reverse.
      const bool child_reads = fd == STDIN_FILENO;
      parent_end = OwnedFd(ends[child_reads ? 1 : 0]);
      return above_standard(OwnedFd(ends[child_reads ? 0 : 1]));
    }
  }
  return OwnedFd();
}

// The paths execvp would try for `program`, in its order.
std::vector<std::string> candidates_for(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  if (program.empty()) return {};
  const char* path = std::getenv("PATH");
  const std::string_view directories = path ? path : "/bin:/usr/bin";
  std::vector<std::string> found;
  // With PATH "/a::/b" and program "ls" this gives "/a/ls", "ls", "/b/ls". A trailing colon yields
  // one last empty entry, since `from` may equal the size.
  for (std::size_t from = 0;;) {
    const std::size_t end = std::min(directories.find(':', from), directories.size());
    const std::string_view directory = directories.substr(from, end - from);
    // An empty entry is the working directory.
    found.push_back(directory.empty() ? program : std::string(directory) + "/" + program);
    if (end == directories.size()) break;
    from = end + 1;
  }
  return found;
}

// A soft limit of 1024 comes back as 1024; an unlimited or unreadable one as 65536. The cap of 1
// << 20 keeps the value within int.
int descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

// The descriptor polls readable when the process ends. On failure this is -1, which leaves
// exit_fd_ empty and makes wait_until sleep in short steps instead.
int open_exit_descriptor(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

// Death by a signal is not success: WIFEXITED is false then, and the exit code is not looked at.
bool ExitStatus::success() const {
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(
    const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return std::unexpected(system_error(EINVAL));
  ChildProcess child;
  std::vector<OwnedFd> sources;
  detail::ChildPlan plan;
  for (const auto& [fd, stream, end] :
       {std::tuple{STDIN_FILENO, options.input, &child.input_},
        std::tuple{STDOUT_FILENO, options.output, &child.output_},
        std::tuple{STDERR_FILENO, options.errors, &child.errors_}}) {
    auto source = source_of(fd, stream, *end);
    if (!source) return std::unexpected(source.error());
    plan.streams[static_cast<std::size_t>(fd)] = source->get();
    // The plan holds bare descriptor numbers, so their owners must live until start_child returns.
    // They close when spawn returns; a child's pipe end left open here would keep the parent from
    // ever reading end of file.
    sources.push_back(std::move(*source));
  }

  const std::vector<std::string> paths = candidates_for(argv.front());
  std::vector<const char*> candidates;
  candidates.reserve(paths.size() + 1);
  // These pointers, like those in `args`, point into strings that must stay unchanged until the
  // child is started.
  for (const auto& path : paths) candidates.push_back(path.c_str());
  candidates.push_back(nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  plan.candidates = candidates.data();
  plan.argv = args.data();
  plan.envp = environ;
  plan.new_session = options.new_session;
  plan.parent = options.die_with_parent ? ::getpid() : 0;
  plan.descriptor_limit = descriptor_limit();

  int error = 0;
  const pid_t pid = detail::start_child(plan, error);
  if (pid < 0) return std::unexpected(system_error(error));
  child.pid_ = pid;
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
    // The child held so far is killed and reaped before its pid is overwritten, since nothing else
    // here could reap it afterwards.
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

// Returns true when there is no child left to wait for, false only when WNOHANG finds it still
// running. If waitpid fails, pid_ is cleared too but status_ stays as it was, so a caller can find
// the child gone with no status known.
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
  // WNOWAIT leaves the child unreaped, so a later reap() still gets its status. With WNOHANG a
  // running child leaves si_pid at 0.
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
    // Rounded up, so 0.4 ms left counts as 1 ms and the deadline is not reported early.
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
  // A child that has already ended is reaped here and gets no signal. One still unreaped keeps its
  // pid, so the number cannot have passed to another process.
  if (exited()) return;
  ::kill(pid_, SIGKILL);
  reap(0);
}

void ChildProcess::detach() {
  if (exited()) return;
  const pid_t pid = std::exchange(pid_, -1);
  exit_fd_.reset();
  try {
    // The thread takes the pid by value because this object may be gone before the child ends.
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No reaper to be had: the child stays a zombie until this process ends.
  }
}

// Reads both streams together, so a child filling one pipe is not stuck while the other is read.
// Both must end before the wait for the exit status begins.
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
    // A closed stream gives descriptor -1, which poll skips with revents 0.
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
      // Past the cap, bytes are still read but dropped, so the child can go on writing. With cap
      // 10, 8 bytes held and 5 read, room is 2: two are kept and `truncated` is set.
      const std::size_t room = cap - std::min(cap, into[i]->size());
      const std::size_t kept = std::min(room, static_cast<std::size_t>(got));
      into[i]->append(chunk, kept);
      if (kept < static_cast<std::size_t>(got)) collected.truncated = true;
    }
  }
  // The deadline still counts here, as a child may close its streams and run on.
  const auto status = deadline ? child.wait_until(*deadline) : child.wait();
  if (!status) {
    // A pid still held means the deadline passed before the child was reaped.
    if (child.pid() >= 0) return timed_out();
    // Reaped by someone else: how it ended is not known.
    return std::unexpected(system_error(ECHILD));
  }
  collected.status = *status;
  return collected;
}

}  // namespace zorl
