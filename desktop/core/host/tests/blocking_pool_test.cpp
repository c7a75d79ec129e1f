/*
 * Checks how the pool limits, names and sizes its threads, what it does with exceptions and how it
 * stops, then how a host ties blocking work to the call that began it. Tasks are held on a gate
 * and counted under a lock, so a test knows what is running before it judges the pool. A gate has
 * to be opened before the test waits for the held tasks to finish.
 */
#include "corvane/host/blocking_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "corvane/host/host.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/proc_entries.hpp"
#include "corvane/testing/task_threads.hpp"

namespace corvane::host {
namespace {

using testing::Gate;

// Counts the tasks running at once and lets the test wait for a number of them.
class Running {
 public:
  void enter(const std::string& thread_name) {
    std::lock_guard lock(mutex_);
    ++now_;
    ++started_;
    // Updated under the same lock as `now_`, so even a brief overlap is caught; the peak never
    // falls.
    most_ = std::max(most_, now_);
    names_.insert(thread_name);
    changed_.notify_all();
  }
  void leave() {
    std::lock_guard lock(mutex_);
    --now_;
    ++finished_;
    changed_.notify_all();
  }
  void wait_started(int count) {
    std::unique_lock lock(mutex_);
    // `started_` only grows, so a caller that comes late passes at once, even when those tasks
    // have already left.
    changed_.wait(lock, [&] { return started_ >= count; });
  }
  void wait_finished(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ >= count; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }
  std::set<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int now_ = 0, started_ = 0, finished_ = 0, most_ = 0;
  std::set<std::string> names_;
};

std::string this_thread_name() {
  // Linux limits a thread name to 15 characters and a terminator. The zeroed buffer yields an
  // empty string if the call fails.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(BlockingPool, RunsNoMoreTasksAtOnceThanItHasThreadsAndNamesThem) {
  // `running` and `release` are declared before the pool and so outlive it; the tasks hold
  // references to both.
  Running running;
  Gate release;
  BlockingPool pool(3, "work");
  EXPECT_EQ(pool.thread_count(), 3u);
  for (int task = 0; task < 9; ++task)
    ASSERT_TRUE(pool.submit([&] {
      running.enter(this_thread_name());
      release.wait();
      running.leave();
    }));
  running.wait_started(3);
  // Three hold every thread; the other six wait in the queue.
  std::this_thread::yield();
  EXPECT_EQ(running.started(), 3);
  release.open();
  running.wait_finished(9);
  // The peak covers the whole run, so it also shows an overlap that came after the count of three
  // was read above.
  EXPECT_EQ(running.most(), 3);
  // The set folds nine entries into three names. The first three tasks were held together, so each
  // thread has entered at least once.
  EXPECT_EQ(running.names(), (std::set<std::string>{"work-1", "work-2", "work-3"}));
}

TEST(BlockingPool, IsSizedFromTheCpusThisProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(BlockingPool::usable_cpus(), static_cast<std::size_t>(CPU_COUNT(&set)));
  // The floor of 8 decides up to two CPUs; with three, 4 × 3 = 12 takes over.
  EXPECT_EQ(BlockingPool::program_size(),
            std::max<std::size_t>(8, 4 * static_cast<std::size_t>(CPU_COUNT(&set))));
}

TEST(BlockingPool, AThrowingTaskEndsOnlyItself) {
  // With one thread, the last task can only run if that thread outlived both throws. The check
  // relies on tasks being taken in order. The second task throws an int, which a handler for
  // `std::exception` alone would not catch.
  BlockingPool pool(1, "work");
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> escaped;
  bool later_ran = false;
  ASSERT_TRUE(pool.submit([] { throw std::runtime_error("not an object"); },
                          [&](const std::string& what) {
                            std::lock_guard lock(mutex);
                            escaped.push_back(what);
                          }));
  // Without its own handler the pool writes a line and goes on.
  ASSERT_TRUE(pool.submit([] { throw 7; }));
  ASSERT_TRUE(pool.submit([&] {
    std::lock_guard lock(mutex);
    later_ran = true;
    changed.notify_all();
  }));
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return later_ran; });
  EXPECT_EQ(escaped, std::vector<std::string>{"not an object"});
}

TEST(BlockingPool, StoppingDropsWhatWaitsLetsTheRunningTaskFinishAndJoins) {
  // Held by pointer so that the test can destroy the pool before it reads the counter a last time.
  auto pool = std::make_unique<BlockingPool>(1, "work");
  Running running;
  Gate release;
  std::atomic<bool> running_finished = false;
  std::atomic<int> queued_ran = 0;
  ASSERT_TRUE(pool->submit([&] {
    running.enter(this_thread_name());
    release.wait();
    running_finished = true;
  }));
  // The first task must occupy the only thread before the next is submitted, so that the next one
  // is sure to wait in the queue.
  running.wait_started(1);
  ASSERT_TRUE(pool->submit([&] { ++queued_ran; }));

  // `stop` waits for the running task, which is held until the gate opens further down. Called on
  // this thread, it would never return.
  std::thread stopper([&] { pool->stop(); });
  // Once the pool refuses work it has begun to stop; only then is the task let go.
  while (pool->submit([&] { ++queued_ran; })) std::this_thread::yield();
  release.open();
  stopper.join();
  EXPECT_TRUE(running_finished);
  // Covers the task queued before the stop and also those the loop above got accepted before the
  // pool began to refuse.
  EXPECT_EQ(queued_ran, 0);
  EXPECT_FALSE(pool->submit([&] { ++queued_ran; }));
  pool.reset();
  EXPECT_EQ(queued_ran, 0);
}

TEST(BlockingPool, AStopWithAGraceGivesUpOnTheTasksThatStillRunAndNamesThem) {
  // Taken before the pool exists, so the later difference counts the pool's threads alone.
  const std::size_t before = testing::thread_count();
  BlockingPool pool(3, "work");
  Running running;
  Gate release;
  const auto holding = [&] {
    running.enter(this_thread_name());
    release.wait();
    running.leave();
  };
  ASSERT_TRUE(pool.submit(holding, {}, "download_update"));
  ASSERT_TRUE(pool.submit(holding));
  // Both tasks must be on a thread before the stop; one still in the queue would be dropped
  // instead of reported.
  running.wait_started(2);
  auto still_running = pool.stop_within(std::chrono::milliseconds(1));
  // The order of the answer is not relied on. Sorted, "download_update" comes before any name that
  // begins with "work-".
  std::ranges::sort(still_running);
  // A nameless task goes by its thread's name, whichever thread took it.
  ASSERT_EQ(still_running.size(), 2u);
  EXPECT_EQ(still_running[0], "download_update");
  EXPECT_TRUE(still_running[1].starts_with("work-")) << still_running[1];
  EXPECT_EQ(testing::thread_count(), before + 2) << "the thread without a task was joined";
  EXPECT_FALSE(pool.submit([] {})) << "it has stopped taking work";
  release.open();
  // The gate and the counter are declared after the pool and are destroyed before it, so the tasks
  // must be done with them by the end of the test.
  running.wait_finished(2);
  // Nothing runs any more: the same stop now ends at once.
  EXPECT_TRUE(pool.stop_within(std::chrono::hours(1)).empty());
}

// The host: blocking work of a command belongs to its call.
struct HostFixture : ::testing::Test {
  HostFixture() {
    host.bridge = std::make_unique<platform::Bridge>(harness.bridge.invoke_key(),
                                                     platform::Bridge::Permission{});
  }
  Result<platform::Answer> call(const std::string& command) {
    platform::WindowConfig config;
    config.label = "main";
    config.url = std::string(platform::local_origin) + "/index.html";
    auto window = harness.fakes.windows.find("main");
    // Reuses the window when a test makes several calls, so "main" is opened once.
    if (!window) window = harness.fakes.windows.open(std::move(config));
    auto answer = testing::PendingCall(*host.bridge, command, nlohmann::json::object(), window)
                      .wait(&harness.fakes.loop);
    // A call without an answer becomes an error that the test can compare, instead of an empty
    // optional being read.
    if (!answer) return corvane::fail("never answered");
    return std::move(*answer);
  }
  // Declared before the host, so the host and its bridge are destroyed while the harness still
  // exists.
  testing::Harness harness;
  Host host;
};

TEST_F(HostFixture, AThrowingTaskRejectsItsCallWithTheCommandsFailureText) {
  // The handler drops its reply and the throw comes two tasks later, so the failure text can only
  // arrive if the nested task still belongs to the call.
  ASSERT_TRUE(host.add_command({"throws_later",
                                {},
                                [this](const platform::Invocation&, platform::Reply) {
                                  // The task that throws is one the first task hands on.
                                  host.spawn_blocking([this] {
                                    host.spawn_blocking(
                                        [] { throw std::runtime_error("not an object"); });
                                  });
                                }},
                               "本地打印状态异常"));
  ASSERT_TRUE(host.add_command({"answers",
                                {},
                                [this](const platform::Invocation&, platform::Reply reply) {
                                  host.spawn_blocking([reply] { reply.resolve("fine"); });
                                }},
                               "不会用到"));
  EXPECT_EQ(testing::answer_text(call("throws_later")), "本地打印状态异常");
  // The program goes on: the pool still serves the next call.
  EXPECT_EQ(testing::answer_text(call("answers")), "\"fine\"");
}

TEST_F(HostFixture, AfterTheStopBlockingWorkIsDroppedUnrun) {
  std::atomic<bool> ran = false;
  host.stop_blocking_work();
  host.spawn_blocking([&] { ran = true; });
  host.stop_blocking_work();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane::host
