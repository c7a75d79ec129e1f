#include "gaitd/commissioning/power_request.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "zorl/utf8.hpp"

extern char** environ;

namespace gaitd::commissioning {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// The exit status, or the errno of a failed wait.
int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

zorl::Result<void> schedule_power_action(const std::filesystem::path& systemd_run,
                                         std::string_view action) {
  const auto cannot = [](int error) {
    return zorl::fail("cannot schedule Zero power request: " + system_text(error));
  };
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return cannot(errno);
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
  std::vector<std::string> argv = {systemd_run.string(),
                                   "--quiet",
                                   "--collect",
                                   "--on-active=" + std::to_string(POWER_DELAY_SECONDS) + "s",
                                   "--timer-property=AccuracySec=1s",
                                   "/usr/bin/systemctl",
                                   std::string(action)};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // By its absolute path: no PATH lookup decides what reboots the robot.
  const int failed =
      ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return cannot(failed);
  write_end.close();

  const std::string error_output = read_all(read_end.get());
  int status = 0;
  if (const int waited = wait_for(pid, status); waited != 0) return cannot(waited);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return zorl::fail("Zero power request failed: " + zorl::replace_invalid_utf8(error_output));
  }
  return {};
}

}  // namespace gaitd::commissioning
