#include "corvane/platform/fake/processes.hpp"

namespace corvane::platform::fake {

class FakeProcess final : public Process {
 public:
  FakeProcess(FakeProcesses& owner, ProcessScript script)
      : owner_(owner), script_(std::move(script)) {}

  Result<std::optional<int>> try_wait() override {
    using Course = ProcessScript::Course;
    if (script_.course == Course::cannot_be_queried) return corvane::fail("no such process");
    if (terminated_) return std::optional<int>{137};
    if (script_.course == Course::runs_until_terminated) return std::optional<int>{};
    return std::optional<int>{script_.exit_status};
  }
  Result<void> terminate() override {
    std::lock_guard lock(owner_.mutex_);
    ++owner_.terminations_;
    terminated_ = true;
    return {};
  }
  Result<int> wait() override {
    const auto ended = try_wait();
    if (!ended) return std::unexpected(ended.error());
    if (!*ended) return corvane::fail("the process never ends by itself");
    return **ended;
  }
  Result<void> write_input(std::string_view) override {
    if (input_closed_) return corvane::fail("Bad file descriptor");
    return {};
  }
  void close_input() override { input_closed_ = true; }
  Result<std::string> read_output(std::size_t most) override {
    auto piece = script_.output.substr(0, most);
    script_.output.erase(0, piece.size());
    return piece;
  }

 private:
  FakeProcesses& owner_;
  ProcessScript script_;
  bool terminated_ = false;
  bool input_closed_ = false;
};

Result<std::unique_ptr<Process>> FakeProcesses::start(const ProcessSpec& spec) {
  ProcessScript script;
  {
    std::lock_guard lock(mutex_);
    starts_.push_back(spec);
    script = script_;
  }
  if (auto failed = failures.check("start"); !failed) return std::unexpected(failed.error());
  if (script.on_start) script.on_start(spec);
  return std::make_unique<FakeProcess>(*this, std::move(script));
}

void FakeProcesses::script(ProcessScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<ProcessSpec> FakeProcesses::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int FakeProcesses::terminations() const {
  std::lock_guard lock(mutex_);
  return terminations_;
}

}  // namespace corvane::platform::fake
