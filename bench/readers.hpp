#pragma once
// Reader threads for the benchmarks of cross-thread cells: each runs `read`
// until stopped, and the reads are counted.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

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

}  // namespace bench
