#include <gtest/gtest.h>

#include "corvane/testing/proc_entries.hpp"
#include "corvane/testing/task_threads.hpp"
#include "workbench_fixture.hpp"

namespace corvane::fabrisk {
namespace {

using corvane::testing::entries_of;
using nlohmann::json;
using testing::eventually;
using testing::process_exists;
using testing::WorkbenchFixture;

using WorkbenchLifecycle = WorkbenchFixture;

// The fake's log, as "<event> <pid>" for the events that tell order.
std::vector<std::string> order_of(const std::vector<json>& log) {
  std::vector<std::string> order;
  int pid = 0;
  for (const auto& event : log) {
    if (event["event"] == "start") pid = event["pid"];
    if (event["event"] == "start" || event["event"] == "eof")
      order.push_back(event["event"].get<std::string>() + " " +
                      std::to_string(event["event"] == "start" ? pid : 0));
  }
  return order;
}

TEST_F(WorkbenchLifecycle, TheSameAccountReusesOneServiceWhileItWaitsAndAfterwards) {
  script({{"line", good_line()}, {"hold_until", "go"}});
  corvane::testing::TaskThreads tasks;
  std::optional<Result<SessionJson>> first, second;
  tasks.spawner()([&] { first = launch("uuid:a"); });
  ASSERT_TRUE(eventually([&] { return logged("holding"); }));
  tasks.spawner()([&] { second = launch("uuid:a"); });
  release();
  tasks.settle();
  ASSERT_TRUE(first && *first) << (*first).error().text;
  ASSERT_TRUE(second && *second) << (*second).error().text;
  EXPECT_EQ((*first)->json(), (*second)->json());
  const auto third = launch("uuid:a");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->json(), (*first)->json());
  EXPECT_EQ(started_pids().size(), 1u);
}

TEST_F(WorkbenchLifecycle, ADeadServiceIsReplacedAndAnotherAccountStopsTheOldOneFirst) {
  script({{"line", good_line()}});
  const auto first = launch("uuid:a");
  ASSERT_TRUE(first);
  const int dead = started_pids().at(0);
  ASSERT_EQ(::kill(dead, SIGKILL), 0);
  ASSERT_TRUE(testing::ended_unreaped(dead));
  const auto second = launch("uuid:a");
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_NE(second->generation, first->generation) << "a new process with a new realm";
  ASSERT_EQ(started_pids().size(), 2u);
  EXPECT_FALSE(process_exists(dead));

  const int replaced = started_pids().at(1);
  const auto third = launch("id:7");
  ASSERT_TRUE(third) << third.error().text;
  EXPECT_EQ(third->account, "id:7");
  const auto pids = started_pids();
  ASSERT_EQ(pids.size(), 3u);
  // The old service heard its input end before the new one was started.
  const auto order = order_of(log());
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
            (std::vector<std::string>{"start " + std::to_string(replaced), "eof 0",
                                      "start " + std::to_string(pids[2])}));
  EXPECT_FALSE(process_exists(replaced));
}

TEST_F(WorkbenchLifecycle, AServiceDeafToItsInputEndIsTerminatedAfterTheGrace) {
  limits.stop_grace = std::chrono::milliseconds(50);
  script({{"line", good_line()}, {"ignore_eof", true}});
  ASSERT_TRUE(launch("uuid:a"));
  const int deaf = started_pids().at(0);
  script({{"line", good_line()}});
  const auto next = launch("uuid:b");
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_FALSE(process_exists(deaf)) << "it cannot end by itself: it was terminated";
}

TEST_F(WorkbenchLifecycle, ALaunchThatNeverHearsItsLineTimesOutWithItsProcessStopped) {
  limits.ready_wait = std::chrono::milliseconds(100);
  script({{"line", good_line()}, {"hold_until", "never"}});
  EXPECT_EQ(launch("").error().text, ready_timeout);
  EXPECT_TRUE(slot_empty());
  ASSERT_EQ(started_pids().size(), 1u);
  EXPECT_FALSE(process_exists(started_pids()[0]));
  EXPECT_EQ(events("eof").size(), 1u);
}

TEST_F(WorkbenchLifecycle, AWaitingLaunchIsCancelledByAnotherAccountOrByAStop) {
  script({{"line", good_line()}, {"hold_until", "go"}});
  corvane::testing::TaskThreads tasks;
  std::optional<Result<SessionJson>> waiting, other;
  tasks.spawner()([&] { waiting = launch("uuid:a"); });
  ASSERT_TRUE(eventually([&] { return logged("holding"); }));
  tasks.spawner()([&] { other = launch("uuid:b"); });
  // The second launch binds its account at once and waits for the lock;
  // the first notices within one poll and stops its process.
  ASSERT_TRUE(eventually([&] { return logged("holding", 2); }));
  const auto pids = started_pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_FALSE(process_exists(pids[0]));
  EXPECT_EQ(order_of(log())[1], "eof 0") << "the first got the end of its input";

  // A stop now cancels the second launch in turn, then finds the slot empty.
  std::optional<Result<void>> stopped;
  tasks.spawner()([&] { stopped = stop(); });
  tasks.settle();
  ASSERT_TRUE(waiting && other && stopped);
  EXPECT_EQ(waiting->error().text, launch_cancelled);
  EXPECT_EQ(other->error().text, launch_cancelled);
  EXPECT_TRUE(stopped->has_value());
  EXPECT_TRUE(slot_empty());
  EXPECT_FALSE(process_exists(pids[1]));
  EXPECT_EQ(events("eof").size(), 2u);
}

TEST_F(WorkbenchLifecycle, AStaleGenerationStartsNothingAndStopsNothing) {
  script({{"line", good_line()}});
  const auto stale = bind_account(*runtime.session, "uuid:a");
  ASSERT_TRUE(bind_account(*runtime.session, "uuid:b"));
  EXPECT_EQ(launch_at("uuid:a", *stale).error().text, launch_cancelled);
  EXPECT_TRUE(started_pids().empty());

  ASSERT_TRUE(launch("uuid:b"));
  EXPECT_TRUE(stop_if_current(*runtime.service, *runtime.session, *stale, limits));
  EXPECT_FALSE(slot_empty());
  EXPECT_TRUE(process_exists(started_pids().at(0)));

  const auto current = bind_account(*runtime.session, "uuid:b");
  EXPECT_TRUE(stop_if_current(*runtime.service, *runtime.session, *current, limits));
  EXPECT_TRUE(slot_empty());
  EXPECT_FALSE(process_exists(started_pids().at(0)));
  EXPECT_EQ(events("eof").size(), 1u);
}

TEST_F(WorkbenchLifecycle, TheMainWindowsEndStopsTheServiceAndABrokenLockStopsNothingLoudly) {
  script({{"line", good_line()}});
  ASSERT_TRUE(launch("uuid:a"));
  stop_on_window_destroyed(runtime, limits);
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(events("eof").size(), 1u);
  EXPECT_EQ(runtime.session->with([](Session& s) { return s.account; }).value(), std::nullopt);

  ASSERT_TRUE(launch("uuid:a"));
  runtime.session->poison();
  stop_on_window_destroyed(runtime, limits);
  EXPECT_FALSE(slot_empty());
  EXPECT_TRUE(process_exists(started_pids().at(1)));
}

TEST_F(WorkbenchLifecycle, BrokenLocksAnswerThatTheStateIsUnavailable) {
  script({{"line", good_line()}});
  Runtime broken_session;
  broken_session.session->poison();
  EXPECT_EQ(bind_account(*broken_session.session, "uuid:a").error().text, state_unavailable);
  EXPECT_FALSE(is_current_generation(*broken_session.session, 0));

  const auto generation = bind_account(*runtime.session, "uuid:a");
  runtime.service->poison();
  EXPECT_EQ(launch_at("uuid:a", *generation).error().text, state_unavailable);
  EXPECT_EQ(stop_if_current(*runtime.service, *runtime.session, *generation, limits).error().text,
            state_unavailable);
  EXPECT_TRUE(started_pids().empty());
}

TEST_F(WorkbenchLifecycle, TheOutputIsDrainedAndAStopLeavesNoDescriptorOrThreadBehind) {
  const std::size_t descriptors = entries_of("/proc/self/fd");
  const std::size_t threads = entries_of("/proc/self/task");
  script({{"line", good_line()}, {"log_bytes", 1 << 20}});
  ASSERT_TRUE(launch(""));
  ASSERT_TRUE(eventually([&] { return logged("log_written"); }));
  EXPECT_EQ(events("log_written")[0],
            (json{{"event", "log_written"}, {"ok", true}, {"bytes", 1 << 20}}));
  ASSERT_TRUE(stop());
  EXPECT_TRUE(eventually([&] {
    return entries_of("/proc/self/fd") == descriptors && entries_of("/proc/self/task") == threads;
  })) << entries_of("/proc/self/fd")
      << " descriptors, " << entries_of("/proc/self/task") << " threads";
}

TEST_F(WorkbenchLifecycle, OnlyTheServiceHoldsItsInputSoAnotherChildCannotKeepItOpen) {
  script({{"line", good_line()}});
  ASSERT_TRUE(launch(""));
  platform::ProcessSpec other;
  other.program = "/bin/sleep";
  other.args = {"600"};
  other.input = platform::StreamUse::piped;
  other.output = platform::StreamUse::piped;
  auto sleeper = processes.start(other);
  ASSERT_TRUE(sleeper) << sleeper.error().text;
  ASSERT_TRUE(stop());
  EXPECT_EQ(events("eof").size(), 1u);
  EXPECT_FALSE((*sleeper)->has_ended().value());
}

}  // namespace
}  // namespace corvane::fabrisk
