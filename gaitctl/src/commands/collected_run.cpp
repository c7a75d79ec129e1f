/*
 * Runs a program with stdin on /dev/null and gathers its stdout and stderr into a CollectedRun.
 * run_collected spawns the child onto the write ends of two pipes, closes its own copies, lets
 * drain read both to the end and only then waits for the exit status. A failed spawn comes back as
 * an error number, while a child that starts and fails still yields a run.
 */
#include <gaitctl/collected_run.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace gaitctl {

namespace {

// Owns both ends of a pipe. -1 marks an end that is closed or was never opened, so closing twice
// is harmless.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return ends_[0] >= 0; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close(0); }
  void close_write() { close(1); }

 private:
  void close(int i) {
    if (ends_[i] >= 0) ::close(ends_[i]);
    ends_[i] = -1;
  }
  int ends_[2];
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// Reads both pipes until both are closed, so that a child filling one while
// the other is drained never blocks.
void drain(Pipe& out, Pipe& err, CollectedRun& run) {
  pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
  std::string* into[2] = {&run.output, &run.errors};
  int open = 2;
  char chunk[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, because a hang-up can arrive as POLLHUP without POLLIN and the
      // read is what reveals end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll ignores negative descriptors, so the finished pipe drops out while the other is
        // still read.
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

std::expected<CollectedRun, int> run_collected(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::unexpected(EINVAL);
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) return std::unexpected(errno);
  SpawnActions setup;
  ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, out.write_end(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions, err.write_end(), STDERR_FILENO);

  // The pointers borrow from arguments, and the list has to end in a null pointer.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, argv[0], &setup.actions, nullptr, argv.data(), environ);
  if (failed != 0) return std::unexpected(failed);
  // While this process holds a write end, the pipe never reaches end of file and drain would not
  // return.
  out.close_write();
  err.close_write();

  CollectedRun run;
  drain(out, err, run);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;  // already reaped elsewhere: its verdict is unknown
  }
  // A child ended by a signal counts as not succeeded, as does a nonzero exit code.
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace gaitctl
