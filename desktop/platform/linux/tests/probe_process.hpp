#pragma once
// A program as a child process of the test, reading what it prints, and
// the probe application (`corvane_probe_app`) as one. The test thread owns
// them.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace corvane::platform::linux_desktop {

// A program as a child process whose standard output the test reads.
class ChildProgram {
 public:
  ChildProgram(const std::string& program, std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    args.insert(args.begin(), program);
    child_.emplace(std::move(args), out[1]);
    close(out[1]);
    output_ = out[0];
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() {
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

// The probe application as a child process.
class Probe : public ChildProgram {
 public:
  explicit Probe(std::vector<std::string> args)
      : ChildProgram(CORVANE_PROBE_APP, std::move(args)) {}
};

}  // namespace corvane::platform::linux_desktop
