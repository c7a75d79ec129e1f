/*
 * Checks that an owner of long-lived threads wakes, joins and counts them, and that a host's stop
 * either joins everything or ends the process. A watcher thread blocks until its registered wake
 * releases it, so a stop has to run the wakes before it joins. Thread counts taken before and
 * after show whether the threads have ended.
 */
#include "corvane/host/owned_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/host/host.hpp"
#include "corvane/testing/fake_fabrisk_service.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/proc_entries.hpp"
#include "corvane/testing/task_threads.hpp"

namespace corvane::host {
namespace {

using testing::Gate;
using testing::thread_count;

// A thread body that runs until its wake says so, as a watcher's does.
struct Watcher {
  void run() {
    std::unique_lock lock(mutex);
    // The flag is the condition, so a wake that comes before the thread gets here is not lost.
    woken.wait(lock, [&] { return stopping; });
  }
  void wake() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex; otherwise the change could fall between the waiter's test and its
      // sleep, and the notification would be missed.
      stopping = true;
    }
    woken.notify_all();
  }
  std::mutex mutex;
  std::condition_variable woken;
  bool stopping = false;
};

TEST(OwnedThreads, StopWakesInReverseOrderJoinsEveryThreadAndRefusesLaterOnes) {
  const std::size_t before = thread_count();
  // Declared outside the block so that the watchers outlive the threads that run in them.
  Watcher first, second;
  std::vector<std::string> woken;
  {
    OwnedThreads threads;
    ASSERT_TRUE(threads.start("watch-first", [&] { first.run(); }));
    ASSERT_TRUE(threads.start("watch-second", [&] { second.run(); }));
    threads.add_wake([&] {
      woken.push_back("first");
      first.wake();
    });
    threads.add_wake([&] {
      woken.push_back("second");
      // Comes before the checks: a failing ASSERT leaves only this lambda, and the thread must be
      // released by then for the stop to join it.
      second.wake();
      // A thread a wake leads to start is refused like any later one.
      std::atomic<bool> ran = false;
      // This runs inside `stop`, so `start` has to answer while the wakes are still being run.
      const auto late = threads.start("late", [&] { ran = true; });
      ASSERT_FALSE(late);
      EXPECT_EQ(late.error().text, threads_stopped);
      EXPECT_FALSE(ran);
    });
    EXPECT_EQ(thread_count(), before + 2);
    threads.stop();
    EXPECT_EQ(thread_count(), before) << "every thread is joined when the stop returns";
    EXPECT_EQ(threads.count(), 0u);
    EXPECT_EQ(woken, (std::vector<std::string>{"second", "first"}));
    EXPECT_FALSE(threads.start("after", [] {}));
    threads.stop();  // again: nothing more happens
  }
  // Read after the owner's destructor: leaving the block ran no wake a second time.
  EXPECT_EQ(woken.size(), 2u);
}

TEST(OwnedThreads, AThreadThatEndedByItselfIsJoinedAtTheNextStart) {
  const std::size_t before = thread_count();
  OwnedThreads threads;
  ASSERT_TRUE(threads.start("short", [] {}));
  // Gone from the kernel's list: its body has returned.
  ASSERT_TRUE(testing::eventually([&] { return thread_count() == before; }));
  EXPECT_EQ(threads.count(), 1u) << "not joined yet";
  Watcher watcher;
  threads.add_wake([&] { watcher.wake(); });
  ASSERT_TRUE(threads.start("long", [&] { watcher.run(); }));
  // One ended thread goes and one new thread comes, so the count stays at 1.
  EXPECT_EQ(threads.count(), 1u) << "the short one was joined";
  threads.stop();
  EXPECT_EQ(threads.count(), 0u);
}

// The host's way out: with a command's task running past the grace the
// process ends at once, naming it; otherwise every thread ends and `stop`
// returns.
struct HostExit : ::testing::Test {
  HostExit() {
    host.bridge = std::make_unique<platform::Bridge>(harness.bridge.invoke_key(),
                                                     platform::Bridge::Permission{});
    EXPECT_TRUE(host.add_command({"download_update",
                                  {},
                                  [this](const platform::Invocation&, platform::Reply) {
                                    host.spawn_blocking([this] {
                                      started.open();
                                      release.wait();
                                    });
                                  }},
                                 "更新失败"));
  }
  void call_and_wait_for_task() {
    platform::WindowConfig config;
    config.label = "main";
    config.url = std::string(platform::local_origin) + "/index.html";
    testing::PendingCall call(*host.bridge, "download_update", nlohmann::json::object(),
                              harness.fakes.windows.open(std::move(config)));
    // The answer is not waited for. The gate shows that the task is on a thread, so a stop from
    // here on finds it running, not queued.
    started.wait();
  }
  testing::Harness harness;
  Host host;
  Gate started, release;
};

TEST_F(HostExit, ATaskStillRunningAfterTheGraceIsNamedAndTheProcessEndsThere) {
  // This style runs the test binary anew for the child instead of only forking, which matters in a
  // process that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // `release` is never opened, so the 20 ms run out. The pattern is anchored at both ends: had
  // `stop` returned, the extra line "returned" would break the match.
  EXPECT_EXIT(
      {
        call_and_wait_for_task();
        host.stop(std::chrono::milliseconds(20));
        std::fprintf(stderr, "returned\n");
      },
      ::testing::ExitedWithCode(0), "^后台任务未在退出前结束：download_update\n$");
}

TEST_F(HostExit, TasksThatEndWithinTheGraceAndTheLongLivedThreadsAreJoined) {
  const std::size_t before = thread_count();
  Watcher watcher;
  ASSERT_TRUE(host.start_thread("watcher", [&] { watcher.run(); }));
  // Without this wake the watcher would never return and could not be joined.
  host.threads.add_wake([&] { watcher.wake(); });
  call_and_wait_for_task();
  // The watcher accounts for one thread and the pool for at least one more; how many the pool
  // starts is left open.
  EXPECT_GT(thread_count(), before + 1);
  // Opened before the stop, so the task can end and the hour of grace is not used up.
  release.open();
  host.stop(std::chrono::hours(1));
  EXPECT_EQ(thread_count(), before);
  EXPECT_FALSE(host.start_thread("late", [] {}));
}

}  // namespace
}  // namespace corvane::host
