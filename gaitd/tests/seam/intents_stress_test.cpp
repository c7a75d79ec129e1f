// Connection tasks write while the loop reads and takes, as in the daemon.
// Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gaitd/seam/intents.hpp"

namespace {

TEST(IntentsStress, WritersAndTheLoopNeverLoseAChangeOrARequest) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 5'000;
  gaitd::Intents intents;
  std::atomic<int> writers_done{0};
  std::uint64_t chirps_seen = 0;
  std::uint64_t reboots_seen = 0;
  int torn_velocity = 0;

  std::thread loop([&] {
    const auto take = [&] {
      for (auto tag : intents.take_sounds()) chirps_seen += tag == 4;
      if (intents.take_reboot()) ++reboots_seen;
    };
    while (writers_done.load() < kWriters) {
      const auto view = intents.read();
      // Each velocity is written whole: vy is always twice vx.
      if (view.vy != 2 * view.vx) ++torn_velocity;
      take();
    }
    take();
  });
  std::vector<std::thread> writers;
  std::atomic<std::uint64_t> chirps_asked{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        const double v = w * kRounds + i;
        intents.set_velocity(v, 2 * v, 0.0);
        intents.set_policy_enabled(i % 2 == 0);
        if (i % 50 == 0) {
          intents.request_sound(4, std::nullopt);
          chirps_asked.fetch_add(1);
        }
        if (i % 100 == 0) intents.request_reboot({static_cast<std::uint8_t>(w)});
      }
      writers_done.fetch_add(1);
    });
  }
  for (auto& t : writers) t.join();
  loop.join();

  EXPECT_EQ(torn_velocity, 0);
  // Chirps between two takes merge into one; at least one is seen, none is
  // invented.
  EXPECT_GE(chirps_seen, 1u);
  EXPECT_LE(chirps_seen, chirps_asked.load());
  EXPECT_GE(reboots_seen, 1u);
  // Every disable (a reboot request disables too) raises the generation and
  // request_seq once; an enable raises the generation unless already enabled.
  const std::uint64_t enables = kWriters * (kRounds / 2);
  const std::uint64_t disables = kWriters * (kRounds / 2 + kRounds / 100);
  const std::uint64_t generation = intents.read().generation;
  EXPECT_GE(generation, disables);
  EXPECT_LE(generation, disables + enables);
  EXPECT_EQ(intents.request_seq.load(), disables);
}

}  // namespace
