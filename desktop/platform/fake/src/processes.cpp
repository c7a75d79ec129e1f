/*
 * Simulates child processes in memory, without starting a program. Each started process has one
 * FakeProcessState, shared by the process object, its pipe ends and the list that started()
 * returns, so its events can still be read once the process object is gone. Output is supplied
 * with print, and a reader blocks in read until bytes or the end arrive. Where a call can be told
 * both to throw and to return an error, the throw is checked first.
 */
#include "corvane/platform/fake/processes.hpp"

#include <algorithm>
#include <stdexcept>

namespace corvane::platform::fake {
namespace {

void throw_if_told(const Failures& throwing, const std::string& operation) {
  if (auto told = throwing.check(operation); !told) throw std::runtime_error(told.error().text);
}

class FakeInput final : public ProcessInput {
 public:
  // The failures are held by reference, all the way from FakeProcesses::start, so that object must
  // outlive the process and its input. In return, a failure set after the start still reaches a
  // running process.
  FakeInput(std::shared_ptr<FakeProcessState> state, const Failures& failures)
      : state_(std::move(state)), failures_(failures) {}
  // Dropping the input is what closes it; there is no separate close call.
  ~FakeInput() override { state_->close_input(); }
  Result<void> write(std::string_view bytes) override {
    if (auto failed = failures_.check("write"); !failed) return failed;
    state_->record("write " + std::string(bytes));
    return {};
  }

 private:
  std::shared_ptr<FakeProcessState> state_;
  const Failures& failures_;
};

class FakeOutput final : public ProcessOutput {
 public:
  explicit FakeOutput(std::shared_ptr<FakeProcessState> state) : state_(std::move(state)) {}
  Result<std::size_t> read(std::span<char> into) override { return state_->read(into); }

 private:
  std::shared_ptr<FakeProcessState> state_;
};

class FakeProcess final : public Process {
 public:
  FakeProcess(std::shared_ptr<FakeProcessState> state, const Failures& failures,
              const Failures& throwing, bool input_pipe)
      : state_(std::move(state)),
        failures_(failures),
        throwing_(throwing),
        input_pipe_(input_pipe) {}
  // Ending the state here wakes a reader still blocked on the output, which may outlive the
  // process object.
  ~FakeProcess() override { state_->end(); }

  std::unique_ptr<ProcessInput> take_input() override {
    if (!input_pipe_ || state_->spec().input != StreamUse::piped) return nullptr;
    // The pipe can be taken once; a second call gets nullptr.
    input_pipe_ = false;
    return std::make_unique<FakeInput>(state_, failures_);
  }
  std::unique_ptr<ProcessOutput> take_output() override {
    if (output_taken_ || state_->spec().output != StreamUse::piped) return nullptr;
    output_taken_ = true;
    return std::make_unique<FakeOutput>(state_);
  }
  Result<bool> has_ended() override {
    throw_if_told(throwing_, "has_ended");
    if (auto failed = failures_.check("has_ended"); !failed) return std::unexpected(failed.error());
    return state_->ended();
  }
  Result<void> terminate() override {
    // Recorded before the checks, so an attempt told to fail still shows in events(). A write, by
    // contrast, is recorded only after its check passes.
    state_->record("terminate");
    throw_if_told(throwing_, "terminate");
    if (auto failed = failures_.check("terminate"); !failed) return failed;
    state_->end();
    return {};
  }
  // Does not block: it marks the process as ended itself and reports exit code 0.
  Result<int> wait() override {
    state_->record("wait");
    throw_if_told(throwing_, "wait");
    if (auto failed = failures_.check("wait"); !failed) return std::unexpected(failed.error());
    state_->end();
    return 0;
  }
  void release() override { state_->record("release"); }

 private:
  std::shared_ptr<FakeProcessState> state_;
  const Failures& failures_;
  const Failures& throwing_;
  bool input_pipe_;
  bool output_taken_ = false;
};

}  // namespace

std::vector<std::string> FakeProcessState::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
bool FakeProcessState::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}
void FakeProcessState::print(const std::string& bytes) {
  {
    std::lock_guard lock(mutex_);
    unread_ += bytes;
  }
  changed_.notify_all();
}
void FakeProcessState::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}
void FakeProcessState::record(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}
void FakeProcessState::close_input() {
  // record and end each take the lock themselves, so this method calls them without holding it.
  record("close input");
  if (ends_with_its_input_) end();
}
// Blocks until there is unread output or the process has ended, then hands over what fits. With
// "hello" unread and room for 3, it returns 3 and leaves "lo" for the next call. Leftover bytes
// are still delivered after the end, and then 0 marks the end of output.
std::size_t FakeProcessState::read(std::span<char> into) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !unread_.empty() || ended_; });
  const std::size_t count = std::min(into.size(), unread_.size());
  std::copy_n(unread_.begin(), count, into.begin());
  unread_.erase(0, count);
  return count;
}

Result<std::unique_ptr<Process>> FakeProcesses::start(const ProcessSpec& spec) {
  throw_if_told(throwing, "start");
  if (auto failed = failures.check("start"); !failed) return std::unexpected(failed.error());
  auto state = std::make_shared<FakeProcessState>(spec, end_when_input_closes);
  {
    std::lock_guard lock(mutex_);
    // The list takes its own reference before state is moved into the process below.
    started_.push_back(state);
  }
  return std::make_unique<FakeProcess>(std::move(state), failures, throwing, give_input_pipe);
}

std::vector<std::shared_ptr<FakeProcessState>> FakeProcesses::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace corvane::platform::fake
