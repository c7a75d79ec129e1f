#pragma once
// Runs commands the way a page would: by name, from a window with a label at
// an address, through the real bridge, against the fakes. The test thread
// owns the harness; an asynchronous command may finish its reply from any
// thread, and `call` waits for it (generously) while draining the fake event
// loop.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "corvane/platform/bridge.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/managed_states.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::testing {

// A call made the way the page makes it, whose answer may come later from
// any thread. Copies share the one answer.
class PendingCall {
 public:
  PendingCall(const platform::Bridge& bridge, const std::string& command, nlohmann::json args,
              std::shared_ptr<platform::WebView> window);
  // The answer, once it has come; `loop`, when given, runs its queued work
  // meanwhile and once more after the answer. Nothing when `patience` ran
  // out first (a guard against a hang, not a measurement).
  std::optional<Result<platform::Answer>> wait(
      platform::fake::FakeEventLoop* loop = nullptr,
      std::chrono::milliseconds patience = std::chrono::minutes(1)) const;

 private:
  struct Answer;
  std::shared_ptr<Answer> answer_;
};

// An answer as the tests compare it: its JSON text, "bytes" for a byte
// answer, or the refusal text.
std::string answer_text(const Result<platform::Answer>& answer);

struct From {
  std::string label = "main";
  std::string url = std::string(platform::local_origin) + "/index.html";
};

class Harness {
 public:
  explicit Harness(platform::Bridge::Permission permission = {});

  // Registers a command on the harness's bridge (fails the test when the name is taken).
  void add(platform::Command command);
  // Calls `command` from the window labelled `from.label`, opening it at
  // `from.url` when it does not exist yet (an existing window keeps its own
  // address). Fails with the text the page would see.
  Result<platform::Answer> call(const std::string& command,
                                nlohmann::json args = nlohmann::json::object(), From from = {});

  TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::ManagedStates states;
  platform::Bridge bridge;
  std::chrono::seconds patience{30};
};

}  // namespace corvane::testing
