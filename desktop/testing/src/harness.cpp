/*
 * Lets a test call a command through the bridge and wait for its answer, whether that comes at
 * once, from another thread or from work queued on the fake event loop. A pending call shares a
 * small locked slot with the reply it hands to the bridge, and waiting alternates between draining
 * the loop and looking into the slot.
 */
#include "corvane/testing/harness.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane::testing {

struct PendingCall::Answer {
  std::mutex mutex;
  std::condition_variable given;
  std::optional<Result<platform::Answer>> value;
};

PendingCall::PendingCall(const platform::Bridge& bridge, const std::string& command,
                         nlohmann::json args, std::shared_ptr<platform::WebView> window)
    : answer_(std::make_shared<Answer>()) {
  // The reply holds its own share of the slot, so an answer that arrives after the waiter gave up
  // still has somewhere to go.
  bridge.call({command, bridge.invoke_key(), std::move(args), std::move(window)},
              platform::Reply([answer = answer_](Result<platform::Answer> value) {
                std::lock_guard lock(answer->mutex);
                answer->value = std::move(value);
                answer->given.notify_all();
              }));
}

std::optional<Result<platform::Answer>> PendingCall::wait(
    platform::fake::FakeEventLoop* loop, std::chrono::milliseconds patience) const {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    if (loop) loop->drain();
    std::unique_lock lock(answer_->mutex);
    if (answer_->value) {
      auto value = *answer_->value;
      // Released before draining, because work run by the loop may need this mutex to deliver a
      // reply.
      lock.unlock();
      if (loop) loop->drain();
      return value;
    }
    // Tested after the slot, so even zero patience gets one look at it.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    // The wait is kept short because the answer may depend on loop work that only the next round's
    // drain will run.
    answer_->given.wait_for(lock, std::chrono::milliseconds(20));
  }
}

std::string answer_text(const Result<platform::Answer>& answer) {
  if (!answer) return answer.error().text;
  if (const auto* json = std::get_if<nlohmann::ordered_json>(&*answer)) return json->dump();
  return "bytes";
}

Harness::Harness(platform::Bridge::Permission permission)
    : bridge("harness-invoke-key", std::move(permission)) {}

void Harness::add(platform::Command command) {
  const std::string name = command.name;
  const auto added = bridge.add(std::move(command));
  EXPECT_TRUE(added.has_value()) << name;
}

Result<platform::Answer> Harness::call(const std::string& command, nlohmann::json args, From from) {
  // A window already open under this label is reused as it is; the URL counts only when one is
  // opened here.
  std::shared_ptr<platform::WebView> window = fakes.windows.find(from.label);
  if (!window) {
    platform::WindowConfig config;
    config.label = from.label;
    config.url = from.url;
    window = fakes.windows.open(std::move(config));
  }

  auto answer = PendingCall(bridge, command, std::move(args), window).wait(&fakes.loop, patience);
  if (answer) return std::move(*answer);
  ADD_FAILURE() << "command " << command << " never answered";
  return corvane::fail("no answer");
}

}  // namespace corvane::testing
