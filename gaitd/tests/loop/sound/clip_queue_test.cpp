/*
 * Pushes two names more than a ClipQueue holds and checks that the newest ones stay, in arrival
 * order.
 */
#include "gaitd/loop/sound/clip_queue.hpp"

#include <gtest/gtest.h>

namespace gaitd::control {
namespace {

TEST(ClipQueue, OldestFirstAndAFullQueueDropsTheOldest) {
  ClipQueue clips;
  EXPECT_EQ(clips.take_next(), std::nullopt);
  // Pushing i = 0 and 1 first makes clip0 and clip1 the oldest, so the two surplus pushes drop
  // exactly these.
  for (std::size_t i = 0; i < CLIP_QUEUE_CAPACITY + 2; ++i) clips.push("clip" + std::to_string(i));
  const auto waiting = clips.waiting();
  ASSERT_EQ(waiting.size(), CLIP_QUEUE_CAPACITY);
  EXPECT_EQ(waiting.front(), "clip2");
  EXPECT_EQ(waiting.back(), "clip" + std::to_string(CLIP_QUEUE_CAPACITY + 1));
  EXPECT_EQ(clips.take_next(), std::optional<std::string>("clip2"));
  EXPECT_EQ(clips.take_next(), std::optional<std::string>("clip3"));
  EXPECT_EQ(clips.waiting().size(), CLIP_QUEUE_CAPACITY - 2);
}

}  // namespace
}  // namespace gaitd::control
