#pragma once
// Processes that only pretend to run: every start is recorded with what a
// test can then do to the process (print on its output, end it) and what the
// program did to it (written bytes, input closed, terminated, waited for).
// Operations that can be told to fail: "start", "write", "has_ended",
// "terminate", "wait"; the same names given to `throwing` make the operation
// throw instead, as a broken facility would. Any thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/platform/fake/failures.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::platform::fake {

// One pretended process, shared by its handle and the test.
class FakeProcessState {
 public:
  explicit FakeProcessState(ProcessSpec spec, bool ends_with_its_input)
      : spec_(std::move(spec)), ends_with_its_input_(ends_with_its_input) {}

  const ProcessSpec& spec() const { return spec_; }
  // What the program did, in order: "write <bytes>", "close input",
  // "terminate", "wait", "release".
  std::vector<std::string> events() const;
  bool ended() const;

  // The test's side: output for the program to read, and the process's end
  // (which also ends its output).
  void print(const std::string& bytes);
  void end();

  // The handle's side.
  void record(std::string event);
  void close_input();
  std::size_t read(std::span<char> into);  // blocks; 0 once ended and read out

 private:
  ProcessSpec spec_;
  bool ends_with_its_input_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::string unread_;
  bool ended_ = false;
};

class FakeProcesses final : public Processes {
 public:
  Result<std::unique_ptr<Process>> start(const ProcessSpec& spec) override;
  // Every process started so far, oldest first.
  std::vector<std::shared_ptr<FakeProcessState>> started() const;

  Failures failures;
  Failures throwing;
  // Scripting of the processes started from now on: whether their piped
  // input exists, and whether closing it ends them.
  bool give_input_pipe = true;
  bool end_when_input_closes = true;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeProcessState>> started_;
};

}  // namespace corvane::platform::fake
