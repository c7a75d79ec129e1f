#include "corvane/platform/linux/posix_processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

#include "corvane/write_all.hpp"

extern char** environ;

namespace corvane::platform::linux_desktop {
namespace {

std::string system_text(int error) {
  return std::generic_category().message(error);
}

int exit_status(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class PosixProcess final : public Process {
 public:
  PosixProcess(pid_t pid, OwnedFd input, OwnedFd output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}
  ~PosixProcess() override {
    if (!status_) (void)try_wait();
  }

  Result<std::optional<int>> try_wait() override {
    if (status_) return status_;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended < 0) return corvane::fail(system_text(errno));
    if (ended == 0) return std::optional<int>{};
    status_ = exit_status(status);
    return status_;
  }

  Result<void> terminate() override {
    if (status_) return {};
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return corvane::fail(system_text(errno));
    return {};
  }

  Result<int> wait() override {
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) >= 0) {
        status_ = exit_status(status);
      } else if (errno != EINTR) {
        return corvane::fail(system_text(errno));
      }
    }
    return *status_;
  }

  Result<void> write_input(std::string_view bytes) override {
    if (input_.get() < 0) return corvane::fail(system_text(EBADF));
    if (!write_all(input_.get(), bytes)) return corvane::fail(system_text(errno));
    return {};
  }

  void close_input() override { input_.reset(); }

  Result<std::string> read_output(std::size_t most) override {
    if (output_.get() < 0) return corvane::fail(system_text(EBADF));
    std::string bytes(most, '\0');
    while (true) {
      const ssize_t got = ::read(output_.get(), bytes.data(), most);
      if (got >= 0) {
        bytes.resize(std::size_t(got));
        return bytes;
      }
      if (errno != EINTR) return corvane::fail(system_text(errno));
    }
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
  OwnedFd input_;
  OwnedFd output_;
};

// The child's end of a stream: /dev/null, or one end of a fresh pipe whose
// other end stays here (`ours`).
Result<OwnedFd> child_end(StreamUse use, bool child_reads, OwnedFd& ours) {
  if (use == StreamUse::none) {
    OwnedFd null(::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
    if (null.get() < 0) return corvane::fail(system_text(errno));
    return null;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return corvane::fail(system_text(errno));
  OwnedFd read_end(ends[0]), write_end(ends[1]);
  if (child_reads) {
    ours = std::move(write_end);
    return read_end;
  }
  ours = std::move(read_end);
  return write_end;
}

}  // namespace

Result<std::unique_ptr<Process>> PosixProcesses::start(const ProcessSpec& spec) {
  OwnedFd input, output, unused;
  auto child_input = child_end(spec.input, true, input);
  if (!child_input) return std::unexpected(child_input.error());
  auto child_output = child_end(spec.output, false, output);
  if (!child_output) return std::unexpected(child_output.error());
  auto child_error = child_end(StreamUse::none, false, unused);
  if (!child_error) return std::unexpected(child_error.error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_input->get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_output->get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_error->get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!spec.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{spec.program.string()};
  words.insert(words.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return corvane::fail(system_text(failed));
  return std::make_unique<PosixProcess>(pid, std::move(input), std::move(output));
}

}  // namespace corvane::platform::linux_desktop
