/*
 * Exercises the bounded queue through its two ends, a sender and a receiver. The tests cover
 * refusal when full, order, the descriptor that can be polled for values, and how closing either
 * end shows at the other. Threads come in where a push has to wait for room.
 */
#include "corvane/bounded_queue.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <nlohmann/json.hpp>
#include <thread>

namespace corvane {
namespace {

// A zero timeout makes this a look at the present state, not a wait.
bool readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

TEST(BoundedQueue, OffersAreRefusedWhenFullAndValuesComeOutInOrder) {
  auto [sender, receiver] = bounded_queue<nlohmann::json>(2);
  EXPECT_EQ(sender.offer(1), Offer::accepted);
  EXPECT_EQ(sender.offer(2), Offer::accepted);
  EXPECT_EQ(sender.offer(3), Offer::full);
  EXPECT_EQ(receiver.size(), 2u);
  // Taking the 1 frees a slot, so the offer of 4 is accepted. The refused 3 never appears among
  // the values.
  EXPECT_EQ(receiver.pop(), nlohmann::json(1));
  EXPECT_EQ(sender.offer(4), Offer::accepted);
  EXPECT_EQ(receiver.try_pop(), nlohmann::json(2));
  EXPECT_EQ(receiver.try_pop(), nlohmann::json(4));
  EXPECT_EQ(receiver.try_pop(), std::nullopt);
  EXPECT_FALSE(receiver.closed());
}

TEST(BoundedQueue, TheDescriptorIsReadableWhileAValueWaitsOrTheSenderHasGone) {
  auto [sender, receiver] = bounded_queue<nlohmann::json>(4);
  const auto fd = receiver.ready_descriptor();
  ASSERT_TRUE(fd.has_value()) << fd.error().text;
  EXPECT_FALSE(readable(*fd));
  ASSERT_EQ(sender.offer("a"), Offer::accepted);
  ASSERT_EQ(sender.offer("b"), Offer::accepted);
  EXPECT_TRUE(readable(*fd));
  (void)receiver.try_pop();
  // One value is still queued, so taking the first must not clear the readiness.
  EXPECT_TRUE(readable(*fd));
  (void)receiver.try_pop();
  EXPECT_FALSE(readable(*fd));
  sender.close();
  EXPECT_TRUE(readable(*fd));
  EXPECT_TRUE(receiver.closed());

  // Made after values arrived, it starts readable.
  auto [late_sender, late_receiver] = bounded_queue<nlohmann::json>(1);
  // A JSON null is a value like any other and must count as waiting.
  ASSERT_EQ(late_sender.offer(nullptr), Offer::accepted);
  const auto late = late_receiver.ready_descriptor();
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(readable(*late));
}

TEST(BoundedQueue, WhatWaitedIsDroppedWhenTheSenderGoes) {
  auto [sender, receiver] = bounded_queue<nlohmann::json>(4);
  ASSERT_EQ(sender.offer("left behind"), Offer::accepted);
  EXPECT_FALSE(receiver.closed());
  { auto gone = std::move(sender); }
  // The moved-to sender ended with its block. That closes the queue although the emptied `sender`
  // is still in scope.
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(receiver.size(), 0u);
  EXPECT_EQ(receiver.try_pop(), std::nullopt);
  EXPECT_EQ(receiver.pop(), std::nullopt);
}

TEST(BoundedQueue, AClosedReceiverFailsEveryPutAndWakesAWaitingPush) {
  auto [sender, receiver] = bounded_queue<nlohmann::json>(1);
  ASSERT_TRUE(sender.push(1));
  // Starts true so that the false expected below can only come from the push.
  bool pushed = true;
  // The queue is full: this push waits until the receiver closes.
  std::thread waiting([&, s = std::move(sender)]() mutable { pushed = s.push(2); });
  // The thread may or may not be waiting yet; the push has to fail in both cases.
  receiver.close();
  waiting.join();
  EXPECT_FALSE(pushed);
}

TEST(BoundedQueue, AWaitingPushGoesOnOnceAValueIsTaken) {
  auto [sender, receiver] = bounded_queue<nlohmann::json>(1);
  ASSERT_TRUE(sender.push(1));
  std::thread producer([&] {
    // With room for one value, the producer can run ahead by no more than that and depends on the
    // pops below to go on.
    for (int i = 2; i <= 50; ++i) ASSERT_TRUE(sender.push(i));
  });
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(receiver.pop(), nlohmann::json(i));
  producer.join();
  // Without this close the last pop would have nothing to end its wait. The join comes first
  // because the producer uses the same sender by reference.
  sender.close();
  EXPECT_EQ(receiver.pop(), std::nullopt);
}

TEST(BoundedQueue, AnOfferToAClosedReceiverSaysSo) {
  auto [sender, receiver] = bounded_queue<nlohmann::json>(1);
  receiver.close();
  EXPECT_EQ(sender.offer(1), Offer::closed);
  EXPECT_FALSE(sender.push(1));
}

}  // namespace
}  // namespace corvane
