#pragma once
// Programs the desktop starts and talks to: a program with its arguments and
// working folder, each standard stream piped or on the null device, never
// with a window of its own. A started process is one handle; its piped input
// and output are separate objects taken out of it, so that one thread can
// write while another reads. The parent's ends of the pipes are never
// inherited by another program the desktop starts.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::platform {

enum class StreamUse { null_device, piped };

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args{};      // after the program's own name
  std::filesystem::path working_dir{};  // empty: this program's own
  StreamUse input = StreamUse::null_device;
  StreamUse output = StreamUse::null_device;
  // When not -1: what runs is the file this descriptor of the program holds
  // open (a sealed copy), with `program` only as its name; the child keeps
  // it open, so that a script's interpreter can read it.
  int program_descriptor = -1;
  // Standard error always goes to the null device: nothing here reads it,
  // and a pipe nobody drains would stall the child.
};

// The write end of a process's standard input. One thread at a time.
class ProcessInput {
 public:
  virtual ~ProcessInput() = default;  // closes the pipe
  // Writes every byte (short and interrupted writes go on); fails when the
  // pipe fails or its reader has gone, never ending this program.
  virtual Result<void> write(std::string_view bytes) = 0;
};

// The read end of a process's standard output. One thread at a time.
class ProcessOutput {
 public:
  virtual ~ProcessOutput() = default;  // closes the pipe
  // Blocks for at least one byte; 0 at the end of the output. Interrupted
  // reads are repeated.
  virtual Result<std::size_t> read(std::span<char> into) = 0;
};

// A started process. One thread at a time. Dropping a handle whose process
// was never waited for terminates that process and reaps it, so nothing
// started is ever left behind.
class Process {
 public:
  virtual ~Process() = default;
  // The piped ends, each handed out once; nothing when the stream is not
  // piped (or was taken already).
  virtual std::unique_ptr<ProcessInput> take_input() = 0;
  virtual std::unique_ptr<ProcessOutput> take_output() = 0;
  // Whether it has ended, without waiting; fails when that cannot be asked.
  virtual Result<bool> has_ended() = 0;
  // Ends it at once (it gets no chance to clean up).
  virtual Result<void> terminate() = 0;
  // Waits, without a limit, until it has ended; its exit status.
  virtual Result<int> wait() = 0;
  // Lets it run on after the handle goes (a program that outlives this
  // one); the system reaps it once this program has ended.
  virtual void release() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `spec`; fails with the system's description when the program
  // cannot be started (missing, not executable, no resources).
  virtual Result<std::unique_ptr<Process>> start(const ProcessSpec& spec) = 0;
};

}  // namespace corvane::platform
