// The tick's wait on the monotonic clock, which signals that interrupt it do
// not end before its deadline, and the schedule of deadlines.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "gaitd/pacing/tick_schedule.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;

// At namespace scope because a signal handler must be a lambda without captures, and atomic
// because it runs on the sleeping thread while the test thread reads it.
std::atomic<int> interruptions{0};

TEST(ThreadWaiter, SleepsToTheDeadlineThroughSignals) {
  struct sigaction action {};
  action.sa_handler = [](int) { interruptions.fetch_add(1); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the sleep returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const auto& clock = zorl::MonotonicClock::instance();
  const zorl::Instant deadline = clock.now() + 200ms;
  std::atomic<bool> woke{false};
  zorl::Instant woke_at{};
  std::thread sleeper([&] {
    ThreadWaiter().sleep_until(deadline);
    woke_at = clock.now();
    woke = true;
  });
  // Five signals 10 ms apart all fall well before the 200 ms deadline, so a wait that ended on
  // EINTR would wake early and fail the last check.
  for (int i = 0; i < 5 && !woke; ++i) {
    std::this_thread::sleep_for(10ms);
    ::pthread_kill(sleeper.native_handle(), SIGUSR1);
  }
  // Joining first makes the plain woke_at readable here, and keeps a late SIGUSR1 from meeting the
  // restored action, which by default ends the process.
  sleeper.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_GE(woke_at, deadline);
}

TEST(TickSchedule, SkipsPassedBoundariesWithoutBurst) {
  const zorl::Instant t0{};
  struct Case {
    zorl::Duration ended;
    zorl::Duration next;
    std::uint64_t skipped;
  };
  // A boundary reached exactly counts as passed: ending at 40 ms skips 20 and 40, and the next
  // tick is due at 60.
  for (const auto& c :
       {Case{5ms, 20ms, 0}, Case{20ms, 40ms, 1}, Case{45ms, 60ms, 2}, Case{40ms, 60ms, 2}}) {
    TickSchedule schedule(t0, 20ms);
    EXPECT_EQ(schedule.advance(t0 + c.ended), c.skipped) << c.ended.count();
    EXPECT_EQ(schedule.due() - t0, c.next) << c.ended.count();
  }
}

}  // namespace
}  // namespace gaitd::control
