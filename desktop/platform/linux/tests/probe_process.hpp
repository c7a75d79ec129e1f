#pragma once
// The probe application (`corvane_probe_app`), or another program, as a
// child process of the test, reading what it prints. The test thread owns it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace corvane::platform::linux_desktop {

// The probe application as a child process, ended by its process id.
class Probe {
 public:
  explicit Probe(std::vector<std::string> args) : Probe(CORVANE_PROBE_APP, std::move(args)) {}
  // Another program, found on the PATH when `program` has no slash.
  Probe(const std::string& program, std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
  }
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  pid_t pid() const { return pid_; }
  // The next line it printed; empty when none came within 30 s.
  std::string next_line() {
    std::string line;
    pollfd ready{output_, POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30'000) > 0 && read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

}  // namespace corvane::platform::linux_desktop
