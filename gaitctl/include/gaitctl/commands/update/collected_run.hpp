#pragma once
// Runs a program to its end and keeps what it wrote: the first argument is
// the program, looked up on PATH, the others are handed to it as they are
// (no shell). Its standard input is the null device; standard output and
// standard error are collected whole, however much it writes; there is no
// time limit.
//
// Fails only when the program cannot be started, with the system's error
// number (ENOENT for one that is not on PATH). Blocking; the calling thread
// owns the child until it is reaped.
#include <expected>
#include <string>
#include <vector>

namespace gaitctl {

struct CollectedRun {
  bool succeeded = false;  // exited with status 0
  std::string output;
  std::string errors;
};

std::expected<CollectedRun, int> run_collected(const std::vector<std::string>& arguments);

}  // namespace gaitctl
