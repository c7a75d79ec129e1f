#include "corvane/platform/linux/posix_processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "corvane/descriptor.hpp"
#include "corvane/sigpipe_held.hpp"
#include "corvane/system_text.hpp"
#include "corvane/write_all.hpp"

extern char** environ;

namespace corvane::platform::linux_desktop {
namespace {

struct Pipe {
  Descriptor read, write;
};

Result<Pipe> close_on_exec_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return corvane::fail(system_text(errno));
  return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

class PipeInput final : public ProcessInput {
 public:
  explicit PipeInput(Descriptor fd) : fd_(std::move(fd)) {}
  Result<void> write(std::string_view bytes) override {
    const SigpipeHeld held;
    errno = 0;
    if (write_all(fd_.get(), bytes)) return {};
    return corvane::fail(system_text(errno != 0 ? errno : EIO));
  }

 private:
  Descriptor fd_;
};

class PipeOutput final : public ProcessOutput {
 public:
  explicit PipeOutput(Descriptor fd) : fd_(std::move(fd)) {}
  Result<std::size_t> read(std::span<char> into) override {
    while (true) {
      const ssize_t got = ::read(fd_.get(), into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return corvane::fail(system_text(errno));
    }
  }

 private:
  Descriptor fd_;
};

class PosixProcess final : public Process {
 public:
  PosixProcess(pid_t pid, Descriptor input, Descriptor output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}
  ~PosixProcess() override {
    if (reaped_ || released_) return;
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
  PosixProcess(const PosixProcess&) = delete;
  PosixProcess& operator=(const PosixProcess&) = delete;

  std::unique_ptr<ProcessInput> take_input() override {
    if (input_.get() < 0) return nullptr;
    return std::make_unique<PipeInput>(std::exchange(input_, Descriptor()));
  }
  std::unique_ptr<ProcessOutput> take_output() override {
    if (output_.get() < 0) return nullptr;
    return std::make_unique<PipeOutput>(std::exchange(output_, Descriptor()));
  }
  Result<bool> has_ended() override {
    if (reaped_) return true;
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got < 0) return corvane::fail(system_text(errno));
    if (got == 0) return false;
    settle(status);
    return true;
  }
  Result<void> terminate() override {
    if (reaped_) return {};  // its id may already be another process's
    if (::kill(pid_, SIGKILL) != 0) return corvane::fail(system_text(errno));
    return {};
  }
  Result<int> wait() override {
    while (!reaped_) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) {
        settle(status);
      } else if (errno != EINTR) {
        return corvane::fail(system_text(errno));
      }
    }
    return exit_status_;
  }
  void release() override { released_ = true; }

 private:
  void settle(int status) {
    reaped_ = true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_;
  Descriptor input_, output_;
  bool reaped_ = false;
  bool released_ = false;
  int exit_status_ = 0;
};

// What the child's standard streams are, set up in its own copies of them.
class ChildStreams {
 public:
  ChildStreams() { posix_spawn_file_actions_init(&actions_); }
  ~ChildStreams() { posix_spawn_file_actions_destroy(&actions_); }
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

  // The parent's end of a pipe for `use == piped` (an empty one otherwise).
  Result<Descriptor> connect(int stream, StreamUse use) {
    if (use == StreamUse::null_device) {
      const int mode = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      if (const int failed =
              posix_spawn_file_actions_addopen(&actions_, stream, "/dev/null", mode, 0))
        return corvane::fail(system_text(failed));
      return Descriptor();
    }
    auto pipe = close_on_exec_pipe();
    if (!pipe) return std::unexpected(pipe.error());
    const bool child_reads = stream == STDIN_FILENO;
    Descriptor& child_end = child_reads ? pipe->read : pipe->write;
    // dup2 leaves the copy on the standard stream inheritable.
    if (const int failed = posix_spawn_file_actions_adddup2(&actions_, child_end.get(), stream))
      return corvane::fail(system_text(failed));
    child_ends_.push_back(std::move(child_end));
    return std::move(child_reads ? pipe->write : pipe->read);
  }
  Result<void> working_dir(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    if (const int failed = posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()))
      return corvane::fail(system_text(failed));
    return {};
  }
  // The program's own file, when it runs from a descriptor: the child's
  // first one after the standard streams.
  Result<void> keep_program(int descriptor) {
    if (descriptor < 0) return {};
    if (const int failed = posix_spawn_file_actions_adddup2(&actions_, descriptor, kept_program))
      return corvane::fail(system_text(failed));
    first_closed_ = kept_program + 1;
    return {};
  }
  // Nothing else of this program reaches the child, even a descriptor some
  // library opened without close-on-exec.
  Result<void> close_the_rest() {
    if (const int failed = posix_spawn_file_actions_addclosefrom_np(&actions_, first_closed_))
      return corvane::fail(system_text(failed));
    return {};
  }
  static constexpr int kept_program = STDERR_FILENO + 1;
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  // This program's copies of the child's ends go once the child has them.
  void forget_child_ends() { child_ends_.clear(); }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<Descriptor> child_ends_;
  int first_closed_ = STDERR_FILENO + 1;
};

class CleanAttributes {
 public:
  CleanAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // This program ignores SIGPIPE; its children should not inherit that.
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~CleanAttributes() { posix_spawnattr_destroy(&attributes_); }
  CleanAttributes(const CleanAttributes&) = delete;
  CleanAttributes& operator=(const CleanAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

Result<std::unique_ptr<Process>> PosixProcesses::start(const ProcessSpec& spec) {
  ChildStreams streams;
  auto input = streams.connect(STDIN_FILENO, spec.input);
  if (!input) return std::unexpected(input.error());
  auto output = streams.connect(STDOUT_FILENO, spec.output);
  if (!output) return std::unexpected(output.error());
  if (auto errors = streams.connect(STDERR_FILENO, StreamUse::null_device); !errors)
    return std::unexpected(errors.error());
  if (auto dir = streams.working_dir(spec.working_dir); !dir) return std::unexpected(dir.error());
  if (auto kept = streams.keep_program(spec.program_descriptor); !kept)
    return std::unexpected(kept.error());
  if (auto closed = streams.close_the_rest(); !closed) return std::unexpected(closed.error());

  std::vector<std::string> words{spec.program.string()};
  words.insert(words.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const CleanAttributes attributes;
  pid_t pid = 0;
  const std::string run = spec.program_descriptor < 0
                              ? spec.program.string()
                              : "/proc/self/fd/" + std::to_string(ChildStreams::kept_program);
  const int failed =
      posix_spawn(&pid, run.c_str(), streams.actions(), attributes.get(), argv.data(), environ);
  streams.forget_child_ends();
  if (failed != 0) return corvane::fail(system_text(failed));
  return std::make_unique<PosixProcess>(pid, std::move(*input), std::move(*output));
}

}  // namespace corvane::platform::linux_desktop
