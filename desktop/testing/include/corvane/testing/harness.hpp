#pragma once
// Runs commands the way a page would: by name, from a window with a label at
// an address, through the real bridge, against the fakes. The test thread
// owns the harness; an asynchronous command may finish its reply from any
// thread, and `call` waits for it (generously) while draining the fake event
// loop.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "corvane/platform/bridge.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/managed_states.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::testing {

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
