// One snapshot publication (a 2 KB immutable record) while 0, 1 or 8 threads
// read the latest snapshot as fast as they can: our swap cell against a
// mutex-protected copy. The figure is the writer's time per publication;
// "reads" counts the readers' loads per publication.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorl/swap_cell.hpp"

namespace {

struct Snapshot {
  std::array<double, 256> values{};
};
static_assert(sizeof(Snapshot) == 2048);

// Runs `read` on `count` threads until destroyed, counting the reads.
class Readers {
 public:
  template <class Read>
  Readers(int count, Read read) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, read] {
        double sink = 0;
        std::uint64_t reads = 0;
        started_.fetch_add(1);
        while (!stop_.load(std::memory_order_relaxed)) {
          sink += read();
          ++reads;
        }
        benchmark::DoNotOptimize(sink);
        reads_.fetch_add(reads);
      });
    }
    while (started_.load() < count) std::this_thread::yield();
  }

  std::uint64_t stop() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
    threads_.clear();
    return reads_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> started_{0};
  std::atomic<std::uint64_t> reads_{0};
  std::vector<std::thread> threads_;
};

void publish_ours(benchmark::State& state, int readers) {
  zorl::SwapCell<Snapshot> cell;
  cell.emplace();
  Readers background(readers, [&cell] { return cell.load()->values[0]; });
  Snapshot next;
  for (auto _ : state) {
    next.values[0] += 1;
    cell.emplace(next);
  }
  state.counters["reads"] = benchmark::Counter(static_cast<double>(background.stop()) /
                                               static_cast<double>(state.iterations()));
}

void publish_reference(benchmark::State& state, int readers) {
  std::mutex lock;
  Snapshot shared;
  Readers background(readers, [&] {
    Snapshot copy;
    {
      std::lock_guard guard(lock);
      copy = shared;
    }
    return copy.values[0];
  });
  Snapshot next;
  for (auto _ : state) {
    next.values[0] += 1;
    std::lock_guard guard(lock);
    shared = next;
  }
  state.counters["reads"] = benchmark::Counter(static_cast<double>(background.stop()) /
                                               static_cast<double>(state.iterations()));
}

const bool registered = [] {
  for (int readers : {0, 1, 8}) {
    const std::string name = "publish_readers" + std::to_string(readers);
    benchmark::RegisterBenchmark((name + "/ours").c_str(), publish_ours, readers)->UseRealTime();
    benchmark::RegisterBenchmark((name + "/reference").c_str(), publish_reference, readers)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
