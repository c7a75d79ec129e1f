#include "corvane/update/busy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <latch>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::update {
namespace {

TEST(InstallerBusy, OneClaimAtATimeHeldUntilItsHolderGoesHoweverItMoved) {
  ASSERT_FALSE(BUSY.load());
  // The claim moves out of the result it came in, which then goes.
  std::optional<BusyClaim> held = [] {
    auto first = claim_busy();
    return first ? std::optional<BusyClaim>(std::move(*first)) : std::nullopt;
  }();
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(BUSY.load()) << "the moved-from claim let go of nothing";
  const auto second = claim_busy();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text, "更新包正在准备或安装，请稍后重试");
  held.reset();
  EXPECT_FALSE(BUSY.load());
  {
    const auto again = claim_busy();
    EXPECT_TRUE(again.has_value());
    EXPECT_TRUE(BUSY.load());
  }
  EXPECT_FALSE(BUSY.load());
}

TEST(InstallerBusy, RacingClaimersGetExactlyOneClaim) {
  constexpr int claimers = 8;
  std::barrier start(claimers);
  std::latch tried(claimers);
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < claimers; ++i)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      const auto claim = claim_busy();
      if (claim) ++won;
      tried.arrive_and_wait();  // the winner holds on until everyone has tried
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_FALSE(BUSY.load());
}

}  // namespace
}  // namespace corvane::update
