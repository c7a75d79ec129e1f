#include <gtest/gtest.h>

#include "corvane/platform/fake/processes.hpp"
#include "corvane/testing/task_threads.hpp"
#include "workbench_fixture.hpp"

namespace corvane::fabrisk {
namespace {

using testing::eventually;
using testing::WorkbenchFixture;

// The same launches started through the fake facility, for what a real
// process cannot be made to do.
struct WorkbenchFaults : WorkbenchFixture {
  WorkbenchFaults() {
    starter = &fakes;
    limits.stop_grace = std::chrono::milliseconds(20);
  }
  // Runs a launch on a task and answers its process's ready line with a
  // workspace grant of `realm`.
  Result<SessionJson> launch_answered(const std::string& account, const std::string& realm) {
    const std::size_t before = fakes.started().size();
    corvane::testing::TaskThreads tasks;
    std::optional<Result<SessionJson>> answer;
    tasks.spawner()([&] { answer = launch(account); });
    if (eventually([&] { return fakes.started().size() > before; }))
      fakes.started().back()->print(
          R"({"type":"fabrisk:ready","url":"http://127.0.0.1:4000/workspace/","access":[)"
          R"({"role":"workspace","port":4000,"realm":")" +
          realm + "\"}]}\n");
    tasks.settle();
    return *answer;
  }
  std::vector<std::string> what_happened_to(std::size_t started, bool without_writes = true) {
    std::vector<std::string> events;
    for (auto& event : fakes.started().at(started)->events())
      if (!without_writes || !event.starts_with("write ")) events.push_back(event);
    return events;
  }

  platform::fake::FakeProcesses fakes;
};

const std::string realm_one = "fabrisk-" + std::string(32, '1');
const std::string realm_two = "fabrisk-" + std::string(32, '2');

TEST_F(WorkbenchFaults, NoHandshakeMeansTheProcessIsClosedTerminatedAndWaitedFor) {
  fakes.end_when_input_closes = false;
  fakes.failures.set("write", "Broken pipe");
  EXPECT_EQ(launch("").error().text, handshake_failed);
  EXPECT_EQ(what_happened_to(0), (std::vector<std::string>{"close input", "terminate", "wait"}));
  EXPECT_TRUE(slot_empty());

  fakes.failures.clear("write");
  fakes.give_input_pipe = false;
  EXPECT_EQ(launch("").error().text, handshake_failed);
  EXPECT_EQ(what_happened_to(1), (std::vector<std::string>{"terminate", "wait"}));
  EXPECT_TRUE(slot_empty());

  fakes.failures.set("start", "No such file or directory");
  EXPECT_EQ(launch("").error().text, cannot_start);
  EXPECT_EQ(fakes.started().size(), 2u);
}

TEST_F(WorkbenchFaults, ARecordedServiceThatCannotBeAskedAboutIsReplaced) {
  const auto first = launch_answered("uuid:a", realm_one);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->generation, realm_one);
  EXPECT_EQ(what_happened_to(0, false).size(), 1u) << "only the handshake";

  fakes.failures.set("has_ended", "cannot be queried");
  const auto second = launch_answered("uuid:a", realm_two);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->generation, realm_two);
  EXPECT_EQ(what_happened_to(0), (std::vector<std::string>{"close input", "terminate", "wait"}));
  EXPECT_EQ(fakes.started().size(), 2u);
}

TEST_F(WorkbenchFaults, TheWaitTellsAReaderThatWentAwayFromOneThatIsLateOrStale) {
  Guarded<Session> session;
  {
    auto [sender, receiver] = one_shot<Result<ServiceReady>>();
    { [[maybe_unused]] const auto gone = std::move(sender); }
    EXPECT_EQ(await_ready(receiver, session, 0, limits).error().text, service_exited);
  }
  {
    auto [sender, receiver] = one_shot<Result<ServiceReady>>();
    std::move(sender).send(ServiceReady{"http://127.0.0.1:4000/workspace/", realm_one, {}});
    ASSERT_TRUE(bind_account(session, "uuid:a"));
    EXPECT_EQ(await_ready(receiver, session, 0, limits).error().text, launch_cancelled)
        << "a result for a generation that moved on";
  }
  {
    auto [sender, receiver] = one_shot<Result<ServiceReady>>();
    limits.ready_wait = std::chrono::milliseconds(20);
    EXPECT_EQ(await_ready(receiver, session, 1, limits).error().text, ready_timeout);
    std::move(sender).send(corvane::fail("late"));  // after the wait gave up: taken by nobody
  }
}

}  // namespace
}  // namespace corvane::fabrisk
