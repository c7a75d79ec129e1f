/*
 * Checks each cell against exact results: SwapCell and the borrow count beneath it, StateWord,
 * Notifier, Broadcast and Watch. Threads appear only where a waiter or an event loop has to be
 * woken from outside; elsewhere one thread plays reader and writer in a fixed order, which makes
 * each intermediate state testable. Tracked and ProbeNode make the freeing of values visible,
 * AllocationCount shows heap use, and describe and drain turn a series of receives into strings
 * that compare as one list.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <asio.hpp>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/allocation_count.hpp"
#include "zorl/broadcast.hpp"
#include "zorl/notifier.hpp"
#include "zorl/state_word.hpp"
#include "zorl/swap_cell.hpp"
#include "zorl/watch.hpp"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<zorl::Notifier> make_notifier() {
  auto notifier = zorl::Notifier::create();
  EXPECT_TRUE(notifier.has_value());
  return *notifier;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // The zero timeout makes this a look without waiting, and polling leaves the permit in place.
  return ::poll(&p, 1, 0) == 1;
}

// Counts live instances, so tests see when a replaced value is freed.
struct Tracked {
  // A plain int will do, as the tests that use it stay on one thread. They share it, so each sets
  // it to 0 first.
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  // Copies have to count too, or their destructors would push the number below the truth.
  // Declaring this also suppresses the implicit move, so a move counts as a copy.
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  ~Tracked() { --live; }
};

TEST(SwapCell, StoreLoadExchangeAndReset) {
  zorl::SwapCell<std::string> cell;
  EXPECT_EQ(cell.load(), nullptr);
  EXPECT_EQ(cell.exchange(std::make_shared<const std::string>("a")), nullptr);
  EXPECT_EQ(*cell.load(), "a");
  cell.store(std::make_shared<const std::string>("b"));
  EXPECT_EQ(*cell.exchange(nullptr), "b");
  EXPECT_EQ(cell.load(), nullptr);
  cell.store(std::make_shared<const std::string>("c"));
  cell.reset();
  EXPECT_EQ(cell.load(), nullptr);
}

TEST(SwapCell, ReaderKeepsReplacedValueUntilItLetsGo) {
  // A value shared from elsewhere, and one built in the cell's own node.
  const std::function<void(zorl::SwapCell<Tracked>&, int)> ways[] = {
      [](auto& cell, int v) { cell.store(std::make_shared<const Tracked>(v)); },
      [](auto& cell, int v) { cell.emplace(v); },
      [](auto& cell, int v) { cell.install(zorl::SwapCell<Tracked>::stage(v)); },
  };
  // Every way of storing must give the same lifetimes, whoever owns the memory of the value.
  for (const auto& put : ways) {
    Tracked::live = 0;
    {
      zorl::SwapCell<Tracked> cell;
      put(cell, 1);
      auto held = cell.load();
      put(cell, 2);
      EXPECT_EQ(held->value, 1);
      EXPECT_EQ(cell.load()->value, 2);
      // Value 1 lives through held, value 2 through the cell.
      EXPECT_EQ(Tracked::live, 2);
      held.reset();
      EXPECT_EQ(Tracked::live, 1);
      // Taken out, the last value lives as long as its taker holds it.
      auto taken = cell.exchange(nullptr);
      EXPECT_EQ(taken->value, 2);
      put(cell, 3);
      // These are value 2, now owned by taken alone, and value 3 in the cell.
      EXPECT_EQ(Tracked::live, 2);
      taken.reset();
      EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
  }
}

TEST(SwapCell, StagedValueCostsNothingToInstallAndIsFreedWhenDropped) {
  Tracked::live = 0;
  {
    zorl::SwapCell<Tracked> cell;
    cell.emplace(1);
    auto staged = zorl::SwapCell<Tracked>::stage(2);
    EXPECT_EQ(cell.load()->value, 1) << "staging leaves the cell alone";
    // Counting starts after stage() has built the value, so only the installation is measured.
    const testing::AllocationCount installing;
    cell.install(std::move(staged));
    EXPECT_EQ(installing.on_this_thread(), 0u);
    EXPECT_EQ(cell.load()->value, 2);
    EXPECT_EQ(Tracked::live, 1);
    {
      // Never installed, so the staged handle itself has to free the value at the end of this
      // scope.
      auto unused = zorl::SwapCell<Tracked>::stage(3);
      EXPECT_EQ(Tracked::live, 2);
    }
    EXPECT_EQ(Tracked::live, 1);
  }
  EXPECT_EQ(Tracked::live, 0);
}

// The order that matters: a reader gives its borrow back after a writer took
// the node out, before or after the writer settles.
struct ProbeNode final : zorl::detail::SplitCountCell::Node {
  // Keeps a reference, so the flag must outlive the node.
  explicit ProbeNode(bool& freed) : freed(freed) {}
  ~ProbeNode() override { freed = true; }
  bool& freed;
};

// Follows handed_over through both orders of settling. early returns first and takes it from 0 to
// -1, retire() adds the 2 borrows and reaches 1, and late brings it to 0 and releases the node.
TEST(SwapCell, NodeTakenOutWhileBorrowedIsFreedByItsLastUser) {
  using zorl::detail::SplitCountCell;
  bool freed = false;
  SplitCountCell cell;
  // The new cell was empty, so swap() hands out a null node and retire() has nothing to do.
  SplitCountCell::retire(cell.swap(new ProbeNode(freed)));
  auto* early = cell.borrow();
  auto* late = cell.borrow();
  auto* quick = cell.borrow();
  cell.give_back(quick);  // still installed: straight back to the cell
  const auto taken = cell.swap(nullptr);
  EXPECT_EQ(taken.node, early);
  // Three were borrowed, and quick was already subtracted in the cell's own word.
  EXPECT_EQ(taken.borrows, 2);
  cell.give_back(early);  // before the writer settles
  EXPECT_FALSE(freed);
  SplitCountCell::retire(taken);
  EXPECT_FALSE(freed);
  cell.give_back(late);
  EXPECT_TRUE(freed);

  bool unborrowed_freed = false;
  SplitCountCell::retire(cell.swap(new ProbeNode(unborrowed_freed)));
  cell.give_back(cell.borrow());
  // With no borrows outstanding the balance is 0 at once, so retire() frees the node itself.
  SplitCountCell::retire(cell.swap(nullptr));
  EXPECT_TRUE(unborrowed_freed);
  // Borrowing from an empty cell yields null and needs no give_back().
  EXPECT_EQ(cell.borrow(), nullptr);
}

TEST(StateWord, FetchUpdateAppliesChangeAndAnswersPrevious) {
  // The policy word's rules: enable adds 3 unless bit 0 is set; a disable
  // clears bit 0 and adds 2.
  const auto enable = [](std::uint64_t w) { return (w & 1) != 0 ? w : w + 3; };
  const auto disable = [](std::uint64_t w) { return (w & ~std::uint64_t{1}) + 2; };
  struct Case {
    std::uint64_t (*change)(std::uint64_t);
    std::uint64_t before;
    std::uint64_t after;
  };
  // The plus sign turns each captureless lambda into the plain function pointer that Case holds.
  const Case cases[] = {
      {+enable, 0, 3}, {+enable, 3, 3}, {+disable, 3, 4}, {+disable, 4, 6}, {+enable, 6, 9},
  };
  zorl::StateWord word;
  // The word is not reset between cases, so each one starts from the result of the one before: 0,
  // 3, 3, 4, 6, 9.
  for (const auto& c : cases) {
    EXPECT_EQ(word.fetch_update(c.change), c.before);
    EXPECT_EQ(word.load(), c.after);
  }
}

TEST(Notifier, KeepsOnePermitForABurst) {
  auto notifier = make_notifier();
  EXPECT_FALSE(notifier->try_take());
  EXPECT_FALSE(readable(notifier->native_handle()));
  notifier->notify();
  notifier->notify();
  notifier->notify();
  EXPECT_TRUE(readable(notifier->native_handle()));
  EXPECT_TRUE(notifier->try_take());
  EXPECT_FALSE(notifier->try_take());
  EXPECT_FALSE(readable(notifier->native_handle()));
}

TEST(Notifier, WaitTakesAKeptPermitOrTimesOut) {
  auto notifier = make_notifier();
  // A zero timeout asks without blocking, and must answer false rather than wait.
  EXPECT_FALSE(notifier->wait_for(0ms));
  EXPECT_FALSE(notifier->wait_for(5ms));
  notifier->notify();
  EXPECT_TRUE(notifier->wait_for(0ms));
  EXPECT_FALSE(notifier->wait_for(0ms));
}

TEST(Notifier, WakesAWaitingThread) {
  auto notifier = make_notifier();
  // Not atomic: the join orders the waiter's write before the read below.
  bool woken = false;
  std::thread waiter([&] { woken = notifier->wait_for(60s); });
  // Whether this runs before or after the waiter blocks is left open, and both orders must wake
  // it.
  notifier->notify();
  waiter.join();
  EXPECT_TRUE(woken);
  // The wait used up the permit.
  EXPECT_FALSE(notifier->try_take());
}

// One receive, written compactly: a message as its value, a loss as "lost N".
std::string describe(const zorl::Received<int>& r) {
  switch (r.status) {
    case zorl::RecvStatus::message:
      return std::to_string(*r.message);
    case zorl::RecvStatus::lagged:
      return "lost " + std::to_string(r.lost);
    case zorl::RecvStatus::empty:
      return "empty";
    case zorl::RecvStatus::closed:
      return "closed";
  }
  return "?";
}

// Collects answers up to and including the first "empty" or "closed"; a loss is recorded and
// reading goes on.
std::vector<std::string> drain(zorl::BroadcastReceiver<int>& rx) {
  std::vector<std::string> seen;
  for (;;) {
    auto r = rx.try_recv();
    seen.push_back(describe(r));
    if (r.status == zorl::RecvStatus::empty || r.status == zorl::RecvStatus::closed) return seen;
  }
}

TEST(Broadcast, SlowReceiverLearnsItsLossAndGoesOnWithTheOldestHeld) {
  struct Case {
    std::size_t capacity;
    int sent;
    std::vector<std::string> seen;
  };
  // With capacity 4 and 10 messages the ring still holds 6 to 9, so the receiver hears of 6 losses
  // before it reads 6.
  const Case cases[] = {
      {4, 0, {"empty"}},
      {4, 3, {"0", "1", "2", "empty"}},
      {4, 4, {"0", "1", "2", "3", "empty"}},
      {4, 5, {"lost 1", "1", "2", "3", "4", "empty"}},
      {4, 10, {"lost 6", "6", "7", "8", "9", "empty"}},
      {1, 3, {"lost 2", "2", "empty"}},
  };
  for (const auto& c : cases) {
    zorl::Broadcast<int> channel(c.capacity);
    auto rx = channel.subscribe();
    for (int i = 0; i < c.sent; ++i) channel.send(i);
    EXPECT_EQ(drain(rx), c.seen) << "capacity " << c.capacity << ", sent " << c.sent;
  }
}

TEST(Broadcast, ReceiversKeepTheirOwnPlaceAndSeeOnlyLaterMessages) {
  zorl::Broadcast<int> channel(2);
  channel.send(-1);  // nobody listens: lost to everyone
  auto keeping_up = channel.subscribe();
  auto sleeper = channel.subscribe();
  std::vector<std::string> along;
  for (int i = 0; i < 5; ++i) {
    channel.send(i);
    along.push_back(describe(keeping_up.try_recv()));
  }
  EXPECT_EQ(along, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  // Of the five messages the ring of two keeps 3 and 4.
  EXPECT_EQ(drain(sleeper), (std::vector<std::string>{"lost 3", "3", "4", "empty"}));
  // Caught up again, the slow one gets every later message.
  channel.send(5);
  EXPECT_EQ(drain(sleeper), (std::vector<std::string>{"5", "empty"}));
  auto late = channel.subscribe();
  // Message 5 is still in the ring, but it was sent before this subscription.
  EXPECT_EQ(drain(late), (std::vector<std::string>{"empty"}));
}

TEST(Broadcast, CloseDeliversWhatIsHeldThenClosed) {
  // Declared outside the block so that this receiver is still there when the channel is destroyed.
  std::optional<zorl::BroadcastReceiver<int>> outliving;
  {
    zorl::Broadcast<int> channel(4);
    auto rx = channel.subscribe();
    outliving.emplace(channel.subscribe());
    channel.send(0);
    channel.send(1);
    channel.close();
    EXPECT_EQ(drain(rx), (std::vector<std::string>{"0", "1", "closed"}));
    EXPECT_EQ(describe(rx.try_recv()), "closed");
    auto after_close = channel.subscribe();
    // Skips the held 0 and 1, which were sent before it subscribed.
    EXPECT_EQ(describe(after_close.try_recv()), "closed");
  }
  EXPECT_EQ(drain(*outliving), (std::vector<std::string>{"0", "1", "closed"}));
}

TEST(Broadcast, CountsLiveReceivers) {
  zorl::Broadcast<int> channel(4);
  EXPECT_EQ(channel.receiver_count(), 0u);
  auto a = channel.subscribe();
  {
    auto b = channel.subscribe();
    auto moved = std::move(b);
    // Moving hands the subscription over, so b no longer counts although it is still in scope.
    EXPECT_EQ(channel.receiver_count(), 2u);
    a = std::move(moved);
    // The assignment ends the subscription a had before and takes over that of moved.
    EXPECT_EQ(channel.receiver_count(), 1u);
  }
  EXPECT_EQ(channel.receiver_count(), 1u);
}

TEST(Broadcast, SendAndCloseWakeTheSubscribedNotifier) {
  auto wake = make_notifier();
  zorl::Broadcast<int> states(4);
  zorl::Broadcast<int> chorale(4);
  {
    // One notifier for both streams of a connection.
    auto rx_states = states.subscribe(wake);
    auto rx_chorale = chorale.subscribe(wake);
    EXPECT_FALSE(wake->try_take());
    states.send(1);
    EXPECT_TRUE(wake->try_take());
    chorale.send(2);
    chorale.send(3);
    // Two sends leave a single permit, so after a wake-up the receiver has to read until empty.
    EXPECT_TRUE(wake->try_take());
    EXPECT_FALSE(wake->try_take());
    chorale.close();
    EXPECT_TRUE(wake->try_take());
  }
  // A receiver that is gone no longer registers its notifier.
  states.send(4);
  EXPECT_FALSE(wake->try_take());
}

TEST(Broadcast, WakeFilterDecidesOnTheSendersSideAndDeliversEveryMessage) {
  auto even_only = make_notifier();
  auto every = make_notifier();
  zorl::Broadcast<int> channel(8);
  auto filtered = channel.subscribe(even_only, [](const int& n) { return n % 2 == 0; });
  auto plain = channel.subscribe(every);
  std::vector<bool> woken;
  for (int n = 1; n <= 4; ++n) {
    channel.send(n);
    // Taken in every round, so a permit from an even number cannot pass for one of the next odd
    // number.
    woken.push_back(even_only->try_take());
    EXPECT_TRUE(every->try_take());
  }
  EXPECT_EQ(woken, (std::vector<bool>{false, true, false, true}));
  // A refused message is not lost: it comes with the next wake-up.
  EXPECT_EQ(drain(filtered), (std::vector<std::string>{"1", "2", "3", "4", "empty"}));
  channel.send(5);
  channel.close();
  // The filter refuses 5, so this permit comes from close(), which wakes regardless of the filter.
  EXPECT_TRUE(even_only->try_take());
  EXPECT_EQ(drain(filtered), (std::vector<std::string>{"5", "closed"}));
}

TEST(Broadcast, EventLoopWaitsOnTheNotifierWithoutAThread) {
  auto wake = make_notifier();
  zorl::Broadcast<int> channel(64);
  auto rx = channel.subscribe(wake);
  asio::io_context loop;
  // The stream descriptor closes what it owns, so it gets a duplicate and the notifier keeps its
  // own handle.
  asio::posix::stream_descriptor ready(loop, ::dup(wake->native_handle()));
  std::vector<int> got;
  bool closed = false;
  std::function<void()> wait_next = [&] {
    ready.async_wait(asio::posix::descriptor_base::wait_read, [&](std::error_code ec) {
      ASSERT_FALSE(ec);
      // The permit goes before the messages are read. A message sent during the reading then
      // leaves a new permit, whereas taking it afterwards could swallow that wake-up.
      wake->try_take();
      for (auto r = rx.try_recv(); r.status != zorl::RecvStatus::empty; r = rx.try_recv()) {
        if (r.status == zorl::RecvStatus::closed) {
          closed = true;
          // No new wait is started, so loop.run() runs out of work and returns.
          return;
        }
        // The ring of 64 has room for all 20 messages, so a reported loss would be an error.
        ASSERT_EQ(r.status, zorl::RecvStatus::message);
        got.push_back(*r.message);
      }
      wait_next();
    });
  };
  // Has to be pending before loop.run(), which returns at once when there is no work.
  wait_next();
  std::thread sender([&] {
    for (int i = 0; i < 20; ++i) channel.send(i);
    channel.close();
  });
  loop.run();
  sender.join();
  EXPECT_TRUE(closed);
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(got, expected);
}

TEST(Watch, ReceiversSeeWhetherTheValueChangedAndOnlyTheLatest) {
  zorl::Watch<std::string> doc("{}");
  auto rx = doc.subscribe();
  EXPECT_FALSE(rx.has_changed());
  EXPECT_EQ(*rx.borrow_and_mark(), "{}");
  doc.send("a");
  doc.send("b");
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(*rx.borrow_and_mark(), "b");
  // The initial value is version 0, so "a" was 1 and "b" is 2; the skipped "a" still counts.
  EXPECT_EQ(rx.seen_version(), 2u);
  EXPECT_FALSE(rx.has_changed());
  doc.modify([](std::string& s) { s += "c"; });
  EXPECT_EQ(doc.version(), 3u);
  EXPECT_EQ(*doc.borrow(), "bc");
  // A later receiver starts with the present version seen.
  auto late = doc.subscribe();
  EXPECT_FALSE(late.has_changed());
  // Reading through doc.borrow() marks nothing for rx.
  EXPECT_TRUE(rx.has_changed());
}

TEST(Watch, PreparedVersionLandsWithoutAllocatingUnlessAnotherChangeCameFirst) {
  auto wake = make_notifier();
  zorl::Watch<std::string> doc("a");
  auto rx = doc.subscribe(wake);
  // The long text forces the string onto the heap, so an allocation moved from prepare() to
  // publish() would show in the count.
  auto next = doc.prepare([](std::string& s) { s += "b, a text too long to be kept in place"; });
  EXPECT_FALSE(rx.has_changed()) << "preparing publishes nothing";
  const testing::AllocationCount publishing;
  EXPECT_TRUE(doc.publish(std::move(next)));
  EXPECT_EQ(publishing.on_this_thread(), 0u);
  EXPECT_TRUE(wake->try_take());
  EXPECT_EQ(*rx.borrow_and_mark(), "ab, a text too long to be kept in place");
  EXPECT_EQ(doc.version(), 1u);

  // Prepared from version 1, but version 2 came first: the stale one would
  // drop it, so it is refused.
  auto stale = doc.prepare([](std::string& s) { s = "stale"; });
  doc.modify([](std::string& s) { s = "newer"; });
  EXPECT_FALSE(doc.publish(std::move(stale)));
  EXPECT_EQ(*doc.borrow(), "newer");
  // The refused publish leaves the version as untouched as the value.
  EXPECT_EQ(doc.version(), 2u);
}

TEST(Watch, ChangeAndCloseWakeTheSubscribedNotifier) {
  auto wake = make_notifier();
  zorl::Watch<int> cell(0);
  auto rx = cell.subscribe(wake);
  EXPECT_FALSE(wake->try_take());
  cell.send(1);
  EXPECT_TRUE(wake->try_take());
  EXPECT_FALSE(rx.closed());
  // Closing gives a permit although the value has not changed, so a waiting receiver gets to see
  // closed().
  cell.close();
  EXPECT_TRUE(wake->try_take());
  EXPECT_TRUE(rx.closed());
}

}  // namespace
