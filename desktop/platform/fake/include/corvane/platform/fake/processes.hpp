#pragma once
// Child programs that only pretend: every start is recorded, and what the
// started processes do is scripted by the test. Operation: "start". Any
// thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/platform/fake/failures.hpp"
#include "corvane/platform/processes.hpp"

namespace corvane::platform::fake {

struct ProcessScript {
  enum class Course { exits, runs_until_terminated, cannot_be_queried };
  Course course = Course::exits;
  int exit_status = 0;
  std::string output{};  // what its piped output gives before its end
  // Runs at the start, for what the program would leave behind (files).
  std::function<void(const ProcessSpec&)> on_start{};
};

class FakeProcesses final : public Processes {
 public:
  Result<std::unique_ptr<Process>> start(const ProcessSpec& spec) override;
  // How every later start behaves (by default it ends at once with status 0).
  void script(ProcessScript script);
  std::vector<ProcessSpec> starts() const;
  int terminations() const;
  Failures failures;

 private:
  friend class FakeProcess;
  mutable std::mutex mutex_;
  ProcessScript script_;
  std::vector<ProcessSpec> starts_;
  int terminations_ = 0;
};

}  // namespace corvane::platform::fake
