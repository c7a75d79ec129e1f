#include "corvane/testing/harness.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane::testing {

Harness::Harness(platform::Bridge::Permission permission)
    : bridge("harness-invoke-key", std::move(permission)) {}

void Harness::add(platform::Command command) {
  const std::string name = command.name;
  const auto added = bridge.add(std::move(command));
  EXPECT_TRUE(added.has_value()) << name;
}

Result<platform::Answer> Harness::call(const std::string& command, nlohmann::json args,
                                       From from) {
  std::shared_ptr<platform::WebView> window = fakes.windows.find(from.label);
  if (!window) {
    platform::WindowConfig config;
    config.label = from.label;
    config.url = from.url;
    window = fakes.windows.open(std::move(config));
  }

  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<platform::Answer>> value;
  };
  auto outcome = std::make_shared<Outcome>();
  bridge.call({command, bridge.invoke_key(), std::move(args), window},
              platform::Reply([outcome](Result<platform::Answer> value) {
                std::lock_guard lock(outcome->mutex);
                outcome->value = std::move(value);
                outcome->done.notify_all();
              }));
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    fakes.loop.drain();
    std::unique_lock lock(outcome->mutex);
    if (outcome->value) return std::move(*outcome->value);
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "command " << command << " never answered";
      return corvane::fail("no answer");
    }
    outcome->done.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace corvane::testing
