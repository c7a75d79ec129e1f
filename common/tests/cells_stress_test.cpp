// Many threads on each cell at once. Run under ThreadSanitizer as well: a
// race shows there; a lost wake-up shows as a failed wait.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "zorl/broadcast.hpp"
#include "zorl/notifier.hpp"
#include "zorl/state_word.hpp"
#include "zorl/swap_cell.hpp"
#include "zorl/watch.hpp"

namespace {

using namespace std::chrono_literals;

// Long enough never to fire unless a wake-up was lost.
constexpr auto kLostWakeup = 30s;

std::shared_ptr<zorl::Notifier> make_notifier() {
  auto notifier = zorl::Notifier::create();
  EXPECT_TRUE(notifier.has_value());
  return *notifier;
}

// A value whose parts must agree: a torn or freed read breaks the pattern.
struct Record {
  // Atomic because several threads build and drop records at once.
  static inline std::atomic<int> live{0};
  int writer;
  int sequence;
  std::array<int, 64> pattern;
  Record(int w, int s) : writer(w), sequence(s) {
    // Writer 3 with sequence 42 fills the array with 3000042. Sequences in these tests stay below
    // a million, so two writers never share a pattern.
    pattern.fill(w * 1'000'000 + s);
    live.fetch_add(1);
  }
  ~Record() { live.fetch_sub(1); }
  bool intact() const {
    for (int v : pattern)
      if (v != writer * 1'000'000 + sequence) return false;
    return true;
  }
};

// Readers load without pause while four writers replace the value, so nodes are constantly taken
// out while borrowed. Order is checked per writer only, since nothing fixes how the writers
// interleave.
TEST(SwapCellStress, ReadersSeeWholeValuesInEachWritersOrder) {
  constexpr int kWriters = 4;
  constexpr int kReaders = 8;
  constexpr int kStores = 20'000;
  {
    zorl::SwapCell<Record> cell;
    std::atomic<int> writers_done{0};
    std::atomic<int> broken{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
      threads.emplace_back([&] {
        std::array<int, kWriters> last{};
        // Below the first sequence, 0, so the first record seen from a writer always passes.
        last.fill(-1);
        while (writers_done.load() < kWriters) {
          const auto value = cell.load();
          if (!value) continue;
          // An equal sequence is fine here, because a reader may load the same record twice.
          if (!value->intact() || value->sequence < last[value->writer]) broken.fetch_add(1);
          last[value->writer] = value->sequence;
        }
      });
    }
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        for (int s = 0; s < kStores; ++s) {
          // Mixes the three ways to put a value in: 0, 7 and 14 go through exchange, 2 and 4
          // through store, 1 and 3 through emplace.
          if (s % 7 == 0) {
            cell.exchange(std::make_shared<const Record>(w, s));
          } else if (s % 2 == 0) {
            cell.store(std::make_shared<const Record>(w, s));
          } else {
            cell.emplace(w, s);
          }
        }
        writers_done.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(broken.load(), 0);
    // With all threads joined, only the record still in the cell may be alive; a higher number is
    // a leak, a lower one a double release.
    EXPECT_EQ(Record::live.load(), 1);
  }
  EXPECT_EQ(Record::live.load(), 0);
}

// The bits above bit 0 serve as a counter. Both updates raise word >> 1 by one when they change
// the word: 0 becomes 3, then 4, then 7, whose halves are 1, 2 and 3.
TEST(StateWordStress, ConcurrentChangesAllLand) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20'000;
  zorl::StateWord word;
  std::atomic<std::uint64_t> changes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 2 == 0) {
          const auto before =
              word.fetch_update([](std::uint64_t w) { return (w & 1) ? w : w + 3; });
          // An odd previous word means the update returned it unchanged, so it must not be
          // counted.
          if ((before & 1) == 0) changes.fetch_add(1);
        } else {
          word.fetch_update([](std::uint64_t w) { return (w & ~std::uint64_t{1}) + 2; });
          changes.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(word.load() >> 1, changes.load());
}

// Each side waits for the other before it notifies again, so no later notify can cover up for a
// missing one.
TEST(NotifierStress, PingPongNeverLosesAWakeup) {
  constexpr int kRounds = 20'000;
  auto ping = make_notifier();
  auto pong = make_notifier();
  std::atomic<int> lost{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping->wait_for(kLostWakeup)) lost.fetch_add(1);
      pong->notify();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    // This may come before the other thread waits; the permit has to be kept until it does.
    ping->notify();
    if (!pong->wait_for(kLostWakeup)) lost.fetch_add(1);
  }
  other.join();
  EXPECT_EQ(lost.load(), 0);
}

// The ring holds 16 messages and the senders push 60000, so receivers may be overtaken. What
// matters is that received and reported lost messages add up to the full number for each of them.
TEST(BroadcastStress, EveryReceiverAccountsForEveryMessageOnce) {
  constexpr int kSenders = 2;
  constexpr std::uint64_t kPerSender = 30'000;
  constexpr int kReceivers = 6;
  zorl::Broadcast<std::shared_ptr<const Record>> channel(16);
  struct Tally {
    std::uint64_t messages = 0;
    std::uint64_t lost = 0;
    int out_of_order = 0;
    int broken = 0;
    int lost_wakeups = 0;
  };
  // Sized before the threads start, so references into it stay valid. Each thread writes its own
  // entry, and the main thread reads them after the joins.
  std::vector<Tally> tallies(kReceivers);
  std::vector<std::thread> threads;
  std::atomic<int> subscribed{0};
  for (int r = 0; r < kReceivers; ++r) {
    threads.emplace_back([&, r] {
      auto wake = make_notifier();
      auto rx = channel.subscribe(wake);
      subscribed.fetch_add(1);
      Tally& tally = tallies[r];
      std::array<int, kSenders> last{};
      last.fill(-1);
      for (;;) {
        auto got = rx.try_recv();
        // Closed comes only after the held messages are read, so the tally is complete by now.
        if (got.status == zorl::RecvStatus::closed) return;
        if (got.status == zorl::RecvStatus::empty) {
          // Success only means it is worth trying again; a permit left from messages already read
          // leads to one more empty answer.
          if (!wake->wait_for(kLostWakeup)) ++tally.lost_wakeups;
          continue;
        }
        if (got.status == zorl::RecvStatus::lagged) {
          tally.lost += got.lost;
          continue;
        }
        const auto& record = **got.message;
        ++tally.messages;
        if (!record.intact()) ++tally.broken;
        // Stricter than the swap cell test: a repeated sequence counts as an error, since a
        // message may be delivered only once.
        if (record.sequence <= last[record.writer]) ++tally.out_of_order;
        last[record.writer] = record.sequence;
        // Some receivers dawdle so that the ring laps them.
        if (r % 2 == 1 && tally.messages % 64 == 0) std::this_thread::yield();
      }
    });
  }
  while (subscribed.load() < kReceivers) std::this_thread::yield();
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (std::uint64_t i = 0; i < kPerSender; ++i)
        channel.send(std::make_shared<const Record>(s, static_cast<int>(i)));
    });
  }
  for (auto& t : senders) t.join();
  // Closes after the last send, so that no message is missing from the totals, and wakes receivers
  // waiting on an empty ring.
  channel.close();
  for (auto& t : threads) t.join();
  for (const auto& tally : tallies) {
    EXPECT_EQ(tally.messages + tally.lost, kSenders * kPerSender);
    EXPECT_EQ(tally.out_of_order, 0);
    EXPECT_EQ(tally.broken, 0);
    EXPECT_EQ(tally.lost_wakeups, 0);
  }
}

TEST(WatchStress, ConcurrentModificationsAllLandAndVersionsOnlyRise) {
  constexpr int kWriters = 4;
  constexpr int kChanges = 5'000;
  constexpr int kReaders = 4;
  zorl::Watch<std::uint64_t> counter(0);
  std::atomic<int> writers_done{0};
  std::atomic<int> broken{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      auto wake = make_notifier();
      auto rx = counter.subscribe(wake);
      std::uint64_t last = 0;
      while (writers_done.load() < kWriters) {
        if (!rx.has_changed()) {
          // The result is ignored and the wait kept short because the loop must look at
          // writers_done again: after the last change no further wake-up may come.
          wake->wait_for(1ms);
          continue;
        }
        const std::uint64_t value = *rx.borrow_and_mark();
        // Every change adds one, so value and version go together.
        if (value != rx.seen_version() || value < last) broken.fetch_add(1);
        last = value;
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kChanges; ++i) counter.modify([](std::uint64_t& v) { ++v; });
      writers_done.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(broken.load(), 0);
  // 4 writers with 5000 changes each make 20000; two modifications that started from the same
  // value would leave it short.
  EXPECT_EQ(*counter.borrow(), std::uint64_t{kWriters} * kChanges);
  EXPECT_EQ(counter.version(), std::uint64_t{kWriters} * kChanges);
}

}  // namespace
