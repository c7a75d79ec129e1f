#pragma once
// The probe application (`corvane_probe_app`) as a child process of the
// test, reading what it prints. The test thread owns it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace corvane::platform::linux_desktop {

// The probe application as a child process, ended by its process id.
class Probe {
 public:
  explicit Probe(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    args.insert(args.begin(), CORVANE_PROBE_APP);
    child_.emplace(std::move(args), out[1]);
    close(out[1]);
    output_ = out[0];
  }
  ~Probe() {
    child_.reset();
    if (output_ >= 0) close(output_);
  }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // The next line it printed; empty when none came within 30 s.
  std::string next_line() {
    std::string line;
    pollfd ready{output_, POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30'000) > 0 && read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

 private:
  std::optional<Child> child_;
  int output_ = -1;
};

}  // namespace corvane::platform::linux_desktop
