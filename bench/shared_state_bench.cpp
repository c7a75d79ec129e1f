// One snapshot publication of the daemon while 0, 1 or 8 threads read the
// latest snapshot as fast as they can: SharedState::publish_snapshot (swap
// cell, raw-receiver check, state channel send) against a plain copy of the
// same record under a mutex. The figure is the control thread's time per
// publication; "reads" counts the readers' loads per publication.
//
// Then publications at the control loop's own rate (50 Hz), with one
// robot-state subscriber thread that thins to 1 Hz as a connection does
// (woken only for the states its rate takes), against one that takes every
// state: "wakeups_per_s" counts how often the subscriber was woken, which is
// what the subscriber costs the control thread in eventfd writes. At the real
// rate, not back to back: a state published while the subscriber has been
// woken but not yet drained is still due for it and wakes it once more, which
// at a million publications a second is every period, at 50 never.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gaitd/api/server_streams.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "readers.hpp"
#include "zorl/notifier.hpp"

namespace {

// A tick's state as the loop fills it on the fake body.
rpc::RobotState full_state(std::uint64_t cycle) {
  rpc::RobotState state;
  state.t = static_cast<double>(cycle) * 0.02;
  state.t_ns = cycle;
  state.policy = "held";
  state.move.requested = {0.2, 0.0, 0.1};
  state.move.applied = {0.2, 0.0, 0.1};
  state.joints.assign(15, 0.1);
  state.targets.assign(15, 0.2);
  state.velocities.assign(15, 0.0);
  state.currents_ma.assign(15, 120.0);
  state.imu = rpc::ImuState{};
  return state;
}

using bench::Readers;

void reads_per_publication(benchmark::State& state, Readers& readers) {
  state.counters["reads"] = benchmark::Counter(static_cast<double>(readers.stop()) /
                                               static_cast<double>(state.iterations()));
}

void publish_ours(benchmark::State& state, int readers) {
  auto shared =
      gaitd::SharedState::create({.read_installed_set = [] { return std::nullopt; }}).value();
  Readers background(readers, [&shared] {
    const auto snap = shared->snapshot.load();
    return snap ? snap->state->joints[0] : 0.0;
  });
  for (auto _ : state) {
    gaitd::RobotSnapshot next;
    next.published_cycle = shared->cycles.load() + 1;
    next.state = std::make_shared<const rpc::RobotState>(full_state(next.published_cycle));
    shared->publish_snapshot(std::move(next));
    shared->cycles.fetch_add(1);
  }
  reads_per_publication(state, background);
}

void publish_reference(benchmark::State& state, int readers) {
  struct Plain {
    std::uint64_t published_cycle = 0;
    rpc::RobotState state;
  };
  std::mutex lock;
  Plain latest;
  Readers background(readers, [&] {
    Plain copy;
    {
      std::lock_guard guard(lock);
      copy = latest;
    }
    return copy.state.joints.empty() ? 0.0 : copy.state.joints[0];
  });
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    Plain next{cycles + 1, full_state(cycles + 1)};
    {
      std::lock_guard guard(lock);
      latest = next;
    }
    ++cycles;
  }
  reads_per_publication(state, background);
}

// A robot-state subscriber on its own thread: waits for its notifier,
// drains the channel and thins what it takes, as a connection does.
class Subscriber {
 public:
  Subscriber(gaitd::SharedState& shared, std::optional<std::uint32_t> hz)
      : wake_(zorl::Notifier::create().value()),
        thinning_(std::make_shared<gaitd::StateThinning>(gaitd::subscribe_period(hz))),
        receiver_(shared.state_tx.subscribe(
            wake_,
            [thinning = thinning_](const std::shared_ptr<const gaitd::PublishedState>& s) {
              return thinning->worth_waking(s->published_at());
            })),
        thread_([this] { run(); }) {}
  std::uint64_t stop() {
    stop_.store(true);
    wake_->notify();
    thread_.join();
    return wakeups_;
  }

 private:
  void run() {
    while (!stop_.load()) {
      if (!wake_->wait_for(std::chrono::milliseconds(100)) || stop_.load()) continue;
      ++wakeups_;
      for (auto got = receiver_.try_recv();
           got.status != zorl::RecvStatus::empty && got.status != zorl::RecvStatus::closed;
           got = receiver_.try_recv()) {
        if (got.message) thinning_->admit((*got.message)->published_at());
      }
    }
  }

  std::shared_ptr<zorl::Notifier> wake_;
  std::shared_ptr<gaitd::StateThinning> thinning_;
  zorl::BroadcastReceiver<std::shared_ptr<const gaitd::PublishedState>> receiver_;
  std::atomic<bool> stop_{false};
  std::uint64_t wakeups_ = 0;
  std::thread thread_;
};

constexpr auto kControlPeriod = std::chrono::milliseconds(20);

void publish_to_subscriber(benchmark::State& state, std::optional<std::uint32_t> hz) {
  auto shared =
      gaitd::SharedState::create({.read_installed_set = [] { return std::nullopt; }}).value();
  Subscriber subscriber(*shared, hz);
  const auto start = std::chrono::steady_clock::now();
  auto next_tick = start;
  for (auto _ : state) {
    next_tick += kControlPeriod;
    std::this_thread::sleep_until(next_tick);
    gaitd::RobotSnapshot next;
    next.published_cycle = shared->cycles.load() + 1;
    next.state = std::make_shared<const rpc::RobotState>(full_state(next.published_cycle));
    shared->publish_snapshot(std::move(next));
    shared->cycles.fetch_add(1);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  state.counters["wakeups_per_s"] = static_cast<double>(subscriber.stop()) / took.count();
}

const bool registered = [] {
  benchmark::RegisterBenchmark("state_subscriber_1hz/ours", publish_to_subscriber, 1u)
      ->UseRealTime()
      ->Iterations(250);
  benchmark::RegisterBenchmark("state_subscriber_1hz/reference", publish_to_subscriber,
                               std::nullopt)
      ->UseRealTime()
      ->Iterations(250);
  for (int readers : {0, 1, 8}) {
    const std::string name = "snapshot_publication_readers" + std::to_string(readers);
    benchmark::RegisterBenchmark((name + "/ours").c_str(), publish_ours, readers)->UseRealTime();
    benchmark::RegisterBenchmark((name + "/reference").c_str(), publish_reference, readers)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
