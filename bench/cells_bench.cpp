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
#include "readers.hpp"

namespace {

struct Snapshot {
  std::array<double, 256> values{};
};
static_assert(sizeof(Snapshot) == 2048);

using bench::Readers;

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
