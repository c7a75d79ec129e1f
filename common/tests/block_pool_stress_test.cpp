// Threads take and give back blocks of one pool at once: no block is ever
// held by two of them, and what a holder wrote stays until it gives it back.
#include "zorl/block_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

struct Stamp {
  std::uint64_t owner;
  std::uint64_t round;
};

TEST(BlockPoolStress, NoBlockHasTwoHolders) {
  auto& pool = zorl::detail::block_pool<sizeof(Stamp), alignof(Stamp)>();
  constexpr int THREADS = 6;
  constexpr int ROUNDS = 20000;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Stamp*> held;
      for (int round = 0; round < ROUNDS; ++round) {
        auto* stamp = static_cast<Stamp*>(pool.take());
        *stamp = Stamp{static_cast<std::uint64_t>(t), static_cast<std::uint64_t>(round)};
        held.push_back(stamp);
        // Hold a few at a time, so the pool runs near full and past it.
        if (held.size() == 100 || round + 1 == ROUNDS) {
          for (Stamp* h : held) {
            if (h->owner != static_cast<std::uint64_t>(t)) clashes.fetch_add(1);
            pool.give_back(h);
          }
          held.clear();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
}

}  // namespace
