#pragma once
// Child programs: started from a program path and its arguments (no shell),
// in a working folder, without a window, its input and output each
// connected to nothing or piped to this program, its error output to nothing. A child inherits this
// program's environment, never its signal mask or handlers.
//
// A `Process` is used from one thread at a time; `Processes` from any thread.
// Failures carry the system's description.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::platform {

enum class StreamUse { none, piped };

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args{};      // after the program's own name
  std::filesystem::path working_dir{};  // empty: this program's
  StreamUse input = StreamUse::none;
  StreamUse output = StreamUse::none;
};

class Process {
 public:
  virtual ~Process() = default;
  // Its exit status once it has ended (128 + the signal for one ended by a
  // signal), nothing while it runs; never waits. Fails when it cannot be asked.
  virtual Result<std::optional<int>> try_wait() = 0;
  // Ends it at once, without asking it to.
  virtual Result<void> terminate() = 0;
  // Waits until it has ended and gives its exit status as `try_wait` does.
  virtual Result<int> wait() = 0;
  // Its piped input; writing after `close_input`, or to a stream not piped, fails.
  virtual Result<void> write_input(std::string_view bytes) = 0;
  virtual void close_input() = 0;
  // Up to `most` bytes of its piped output, waiting until some arrive; empty
  // at the output's end.
  virtual Result<std::string> read_output(std::size_t most) = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual Result<std::unique_ptr<Process>> start(const ProcessSpec& spec) = 0;
};

}  // namespace corvane::platform
