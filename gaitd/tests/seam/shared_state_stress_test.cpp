// The control thread publishes while connection tasks read the snapshot, a
// state stream falls behind and the raw task sleeps and wakes, as in the
// daemon. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"

namespace {

using namespace std::chrono_literals;

// Also the number of the last snapshot, since the cycle counter starts at 0 and goes up by one for
// each publication.
constexpr std::uint64_t kPublications = 20'000;

TEST(SharedStateStress, ReadersNeverSeeAHalfSnapshotAndStreamsLoseNothingUntold) {
  auto shared =
      gaitd::SharedState::create({.read_installed_set = [] { return std::nullopt; }}).value();
  std::atomic<bool> done{false};

  // Connection tasks reading the latest snapshot.
  std::atomic<std::uint64_t> torn{0};
  std::atomic<std::uint64_t> backwards{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      std::uint64_t last = 0;
      while (!done.load()) {
        // One load serves the whole pass. The pointer keeps that snapshot alive, and loading again
        // for each check could compare values from two publications.
        const auto snap = shared->snapshot.load();
        if (!snap) continue;
        // Each publication carries its number in its state too.
        if (snap->state->t_ns != snap->published_cycle) torn.fetch_add(1);
        // Equal numbers are fine here, because a fast reader meets the same snapshot several
        // times.
        if (snap->published_cycle < last) backwards.fetch_add(1);
        last = snap->published_cycle;
      }
    });
  }

  // A state subscriber that reads in bursts and falls behind.
  auto states = shared->state_tx.subscribe();
  std::uint64_t received = 0;
  std::uint64_t lost = 0;
  std::uint64_t out_of_order = 0;
  std::thread subscriber([&] {
    std::uint64_t last = 0;
    const auto drain = [&] {
      for (;;) {
        auto got = states.try_recv();
        if (got.status == zorl::RecvStatus::empty) return;
        if (got.status == zorl::RecvStatus::lagged) {
          // A lagged result carries the number of messages missed, not a message, so it is added
          // up and the loop asks again.
          lost += got.lost;
          continue;
        }
        ASSERT_EQ(got.status, zorl::RecvStatus::message);
        const std::uint64_t t = (*got.message)->state()->t_ns;
        // Each state is sent once, so unlike in the snapshot readers a repeated number is an error
        // too.
        if (t <= last) ++out_of_order;
        last = t;
        ++received;
      }
    };
    while (!done.load()) {
      drain();
      std::this_thread::sleep_for(1ms);
    }
    // Collects what was sent between the last drain in the loop and done being set. Without it
    // received + lost could fall short of kPublications.
    drain();
  });

  // The raw telemetry task: wakes on the notifier, reads the latest.
  auto raw = shared->raw_tx.subscribe();
  std::uint64_t wakes = 0;
  std::uint64_t raw_backwards = 0;
  std::thread raw_task([&] {
    std::uint64_t last = 0;
    while (!done.load()) {
      // The timeout lets the loop look at done again when no further wake comes, otherwise the
      // join below could hang. The raw subscription above must stay alive, as publishing without a
      // raw receiver wakes nobody.
      if (!shared->raw_wake->wait_for(10ms)) continue;
      ++wakes;
      const auto snap = shared->snapshot.load();
      // There is no null check: a wake is taken to mean that a snapshot is already stored, so
      // publishing has to store first and notify second.
      if (snap->published_cycle < last) ++raw_backwards;
      last = snap->published_cycle;
    }
  });

  // The control thread.
  for (std::uint64_t i = 1; i <= kPublications; ++i) {
    gaitd::RobotSnapshot next;
    // The first pass reads a counter of 0 and publishes number 1, and the counter goes up only
    // afterwards. The same number goes into t_ns, which is what lets the readers detect a
    // mismatched pair.
    next.published_cycle = shared->cycles.load() + 1;
    auto state = std::make_shared<rpc::RobotState>();
    state->t_ns = next.published_cycle;
    next.state = std::move(state);
    shared->publish_snapshot(std::move(next));
    shared->cycles.fetch_add(1);
  }
  // Set after the last publication, so that the subscriber's final drain covers everything sent.
  done.store(true);
  for (auto& t : readers) t.join();
  subscriber.join();
  raw_task.join();

  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(backwards.load(), 0u);
  EXPECT_EQ(out_of_order, 0u);
  // Subscribed before the first send: everything was either received or
  // reported lost.
  EXPECT_EQ(received + lost, kPublications);
  // With far more publications than the channel holds, the newest STATE_TX_CAPACITY messages are
  // still there for the final drain unless they were received before.
  EXPECT_GE(received, gaitd::STATE_TX_CAPACITY);
  EXPECT_EQ(raw_backwards, 0u);
  EXPECT_GE(wakes, 1u);
  // Wakes may merge while the task is busy, so there can be fewer than publications but not more.
  EXPECT_LE(wakes, kPublications);
  EXPECT_EQ(shared->snapshot.load()->published_cycle, kPublications);
}

TEST(SharedStateStress, HeardReportsKeepTheirOrderAndTheLimit) {
  constexpr int kWriters = 4;
  constexpr std::uint64_t kReports = 5'000;
  gaitd::Intents intents;
  std::atomic<int> writers_done{0};
  std::map<std::string, std::uint64_t> last_seen;
  std::uint64_t taken = 0;
  std::uint64_t oversize = 0;
  std::uint64_t out_of_order = 0;

  std::thread loop([&] {
    const auto take = [&] {
      const auto heard = intents.take_heard();
      if (heard.size() > gaitd::HEARD_CAPACITY) ++oversize;
      for (const auto& report : heard) {
        // The first report of a sender sets its mark, and later ones must have a higher age_us.
        // Gaps are allowed: 1 then 3 passes, 3 then 3 or 3 then 2 counts as out of order.
        auto [it, fresh] = last_seen.try_emplace(report.from, report.age_us);
        if (!fresh) {
          if (report.age_us <= it->second) ++out_of_order;
          it->second = report.age_us;
        }
        ++taken;
      }
    };
    while (writers_done.load() < kWriters) take();
    // Picks up reports pushed after the previous take but before the last writer was counted as
    // done. The final check for an empty list depends on it.
    take();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (std::uint64_t i = 1; i <= kReports; ++i) {
        rpc::ChoraleHeard heard;
        heard.from = "robot" + std::to_string(w);
        heard.age_us = i;
        intents.push_heard(std::move(heard));
      }
      // Raised after the writer's last push, so a count of kWriters means that nothing more will
      // arrive.
      writers_done.fetch_add(1);
    });
  }
  for (auto& t : writers) t.join();
  loop.join();

  EXPECT_EQ(oversize, 0u);
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_GE(taken, 1u);
  EXPECT_LE(taken, kWriters * kReports);
  EXPECT_TRUE(intents.take_heard().empty());
}

}  // namespace
