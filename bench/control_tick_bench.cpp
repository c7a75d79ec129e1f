// One control tick on the fake body, with the policy off and with the policy
// driving a generated walk model, each beside its reference: the fake body's
// own read and write of one tick, and one step of the same model.
// "period_fraction" is the tick's share of the 20 ms period, and
// "allocs_per_tick" the control thread's heap allocations per tick (the
// reference's are the fake body's own).
//
// The policy-step figure is one step through our model wrapper beside one
// bare runtime run on the same model with the same session settings and
// tensors made once.
//
// The lateness figure runs 3,000 real ticks (policy on) on the monotonic
// clock, on a thread that asks for SCHED_FIFO as the control thread does,
// with every other core this process may use idle (/0) or spinning at normal
// priority (/1), and reports how late each
// tick started against its deadline (p50, p99, max, in µs) and whether the
// real-time policy was granted ("fifo"); its reference is a bare
// clock_nanosleep loop on the same schedule, thread policy and load.
//
// The pose figure is the odometry and body-pose work of one tick beside the
// whole holding tick.
//
// The mode-switch figure is a limp tick that switches between walk and roller,
// which loads the other models inside the tick; its reference builds the
// roller's controller alone.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "gaitd/loop/control_loop.hpp"
#include "gaitd/loop/control_priority.hpp"
#include "testing/allocation_count.hpp"
#include "testing/bare_policy_run.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/policy/locomotion_modes.hpp"
#include "zorl_control/policy/ort_runtime.hpp"
#include "zorl_control/policy/policy_loader.hpp"
#include "zorl_control/policy/policy_model.hpp"

namespace {

using namespace std::chrono_literals;
using gaitd::control::ControlLoop;
using gaitd::control::LoopInputs;
using gaitd::control::Waiter;
using zorl_control::io::FakeBody;

constexpr auto PERIOD = 20ms;
constexpr int JITTER_TICKS = 3000;

// The generated walk model, made once per run; none when the runtime or the
// generator is missing.
const std::optional<std::filesystem::path>& walk_model() {
  static ::testing::TempFolder folder("control-tick-bench");
  static const std::optional<std::filesystem::path> path =
      []() -> std::optional<std::filesystem::path> {
    if (!zorl_control::policy::ort_loadable()) return std::nullopt;
    ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
    auto made = ::testing::make_interface_model(folder.path(), "walk.onnx", layout);
    if (!made) return std::nullopt;
    return *made;
  }();
  return path;
}

// The roller folder with its three generated models, made once per run.
const std::optional<std::filesystem::path>& roller_folder() {
  static ::testing::TempFolder folder("control-tick-bench-roller");
  static const std::optional<std::filesystem::path> path =
      []() -> std::optional<std::filesystem::path> {
    if (!zorl_control::policy::ort_loadable()) return std::nullopt;
    ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
    for (const char* kind : {"swizzle", "crouch", "spin"}) {
      std::filesystem::create_directories(folder / kind);
      if (!::testing::make_interface_model(folder / kind, "policy.onnx", layout)) {
        return std::nullopt;
      }
    }
    return folder.path();
  }();
  return path;
}

gaitd_params::Params params_for(const std::optional<std::filesystem::path>& walk) {
  gaitd_params::Params params = gaitd_params::Params::defaults();
  params.policy.enabled = walk.has_value();
  params.policy.walk = walk.value_or("/nonexistent/walk.onnx");
  for (auto* slot : {&params.policy.stand, &params.policy.sitstand, &params.policy.ground_pick,
                     &params.policy.kick_left, &params.policy.kick_right, &params.policy.roulade}) {
    *slot = "none";
  }
  return params;
}

// One loop over the fake body, started and, with a model, driving it.
struct TickRig {
  TickRig(const zorl::Clock& clock, Waiter& waiter,
          const std::optional<std::filesystem::path>& walk,
          const std::filesystem::path& roller_dir = zorl_control::roller::ROLLER_MODEL_DIR)
      : shared(make_shared(clock)),
        intents(clock),
        loop(LoopInputs{params_for(walk),
                        *shared,
                        intents,
                        PERIOD,
                        "",
                        {},
                        clock,
                        waiter,
                        [] { return std::optional<gaitd_params::SetManifest>(); },
                        roller_dir},
             body) {}

  static std::shared_ptr<gaitd::SharedState> make_shared(const zorl::Clock& clock) {
    gaitd::SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::optional<gaitd_params::SetManifest>(); };
    return gaitd::SharedState::create(std::move(inputs), clock).value();
  }

  // Start-up, then with a policy the enable and the ramp to Home; false when
  // the loop does not end up where asked.
  bool ready(bool policy) {
    if (!loop.start()) return false;
    if (!policy) return true;
    intents.set_policy_enabled(true);
    for (int i = 0; i < 110; ++i) {
      intents.set_velocity(0.1, 0.0, 0.0);
      loop.tick();
    }
    return shared->snapshot.load()->state->policy == "walk";
  }

  std::shared_ptr<gaitd::SharedState> shared;
  gaitd::Intents intents;
  FakeBody body;
  ControlLoop<FakeBody> loop;
};

// What a tick loop measures besides its time: its share of the period and
// its allocations, both per iteration.
class TickFigures {
 public:
  void record(benchmark::State& state) const {
    if (state.iterations() == 0) return;
    const double n = static_cast<double>(state.iterations());
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began_;
    state.counters["period_fraction"] =
        spent.count() / n / std::chrono::duration<double>(PERIOD).count();
    state.counters["allocs_per_tick"] = static_cast<double>(allocations_.on_this_thread()) / n;
  }

 private:
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  ::testing::AllocationCount allocations_;
};

void run_ticks(benchmark::State& state, bool policy) {
  if (policy && !walk_model()) {
    state.SkipWithError("no ONNX Runtime or model generator");
    return;
  }
  zorl::ManualClock clock;
  gaitd::control::ManualWaiter waiter(clock);
  TickRig rig(clock, waiter, policy ? walk_model() : std::nullopt);
  if (!rig.ready(policy)) {
    state.SkipWithError("the loop did not reach the asked state");
    return;
  }
  // The API's velocity writes happen before the count, on the side of the
  // connection threads.
  rig.intents.set_velocity(0.1, 0.0, 0.0);
  const TickFigures figures;
  for (auto _ : state) rig.loop.tick();
  figures.record(state);
}

void control_tick_ours(benchmark::State& state) {
  run_ticks(state, false);
}
BENCHMARK(control_tick_ours)->Name("control_tick/ours");

void control_tick_reference(benchmark::State& state) {
  FakeBody body;
  zorl_control::io::Joints targets{};
  const TickFigures figures;
  for (auto _ : state) {
    auto frame = body.read();
    benchmark::DoNotOptimize(frame);
    targets = frame->positions;
    benchmark::DoNotOptimize(body.write_targets(targets));
  }
  figures.record(state);
}
BENCHMARK(control_tick_reference)->Name("control_tick/reference");

// Where the robot is, the work a tick does for it (the odometry's update and
// the pose of every body into the state), beside the whole holding tick that
// includes it.
void tick_pose_ours(benchmark::State& state) {
  gaitd::control::TickPose pose;
  pose.start();
  FakeBody body;
  auto sample = body.read();
  rpc::RobotState published;
  const TickFigures figures;
  for (auto _ : state) {
    sample->positions[2] += 1e-6;  // a fresh angle each time, as a walk gives
    pose.update(*sample, true);
    pose.publish(&*sample, published);
    benchmark::DoNotOptimize(published.skeleton.data());
  }
  figures.record(state);
}
BENCHMARK(tick_pose_ours)->Name("tick_pose/ours");

void tick_pose_reference(benchmark::State& state) {
  run_ticks(state, false);
}
BENCHMARK(tick_pose_reference)->Name("tick_pose/reference");

void control_tick_policy_ours(benchmark::State& state) {
  run_ticks(state, true);
}
BENCHMARK(control_tick_policy_ours)->Name("control_tick_policy/ours");

// The walk model loaded for a benchmark, or nothing with the reason given
// to the benchmark.
std::optional<zorl_control::policy::LoadedModel> loaded_walk_model(benchmark::State& state) {
  if (!walk_model()) {
    state.SkipWithError("no ONNX Runtime or model generator");
    return std::nullopt;
  }
  auto model = zorl_control::policy::load_model(*walk_model(), {});
  if (!model) {
    state.SkipWithError("the model does not load");
    return std::nullopt;
  }
  return std::move(*model);
}

void control_tick_policy_reference(benchmark::State& state) {
  auto model = loaded_walk_model(state);
  if (!model) return;
  zorl_control::policy::Observation obs{};
  const TickFigures figures;
  for (auto _ : state) benchmark::DoNotOptimize(model->step(obs));
  figures.record(state);
}
BENCHMARK(control_tick_policy_reference)->Name("control_tick_policy/reference");

void policy_step_ours(benchmark::State& state) {
  auto model = loaded_walk_model(state);
  if (!model) return;
  zorl_control::policy::Observation obs{};
  obs.fill(0.25f);
  const TickFigures figures;
  for (auto _ : state) benchmark::DoNotOptimize(model->step(obs));
  figures.record(state);
}
BENCHMARK(policy_step_ours)->Name("policy_step/ours");

void policy_step_reference(benchmark::State& state) {
  if (!walk_model()) {
    state.SkipWithError("no ONNX Runtime or model generator");
    return;
  }
  auto bare = ::testing::BarePolicyRun::open(*walk_model());
  if (!bare) {
    state.SkipWithError("the model does not open");
    return;
  }
  bare->observation().fill(0.25f);
  const TickFigures figures;
  for (auto _ : state) benchmark::DoNotOptimize(bare->run());
  figures.record(state);
}
BENCHMARK(policy_step_reference)->Name("policy_step/reference");

void control_tick_mode_switch_ours(benchmark::State& state) {
  if (!walk_model() || !roller_folder()) {
    state.SkipWithError("no ONNX Runtime or model generator");
    return;
  }
  zorl::ManualClock clock;
  gaitd::control::ManualWaiter waiter(clock);
  TickRig rig(clock, waiter, walk_model(), *roller_folder());
  if (!rig.ready(false)) {
    state.SkipWithError("the loop did not start");
    return;
  }
  std::uint8_t mode = zorl_control::policy::MODE_ROLLER_CROUCH;
  const TickFigures figures;
  for (auto _ : state) {
    rig.intents.request_mode(mode);
    rig.loop.tick();
    mode = mode == zorl_control::policy::MODE_WALK ? zorl_control::policy::MODE_ROLLER_CROUCH
                                                   : zorl_control::policy::MODE_WALK;
  }
  figures.record(state);
}
BENCHMARK(control_tick_mode_switch_ours)->Name("control_tick_mode_switch/ours");

void control_tick_mode_switch_reference(benchmark::State& state) {
  if (!walk_model() || !roller_folder()) {
    state.SkipWithError("no ONNX Runtime or model generator");
    return;
  }
  gaitd_params::PolicyParams section = params_for(walk_model()).policy;
  section.mode = gaitd_params::Mode::roller;
  const auto resolved =
      zorl_control::roller::apply_slots(section.resolve_with_manifest(std::nullopt),
                                        zorl_control::policy::MODE_ROLLER_CROUCH, *roller_folder());
  const TickFigures figures;
  for (auto _ : state)
    benchmark::DoNotOptimize(zorl_control::policy::build_controller(resolved, false));
  figures.record(state);
}
BENCHMARK(control_tick_mode_switch_reference)->Name("control_tick_mode_switch/reference");

// The cores this process may run on (a taskset or a cpuset can leave fewer
// than the machine has).
unsigned usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
}

// Every other usable core spins until the load is dropped; none when not
// asked. The spinners run at normal priority whatever their creator runs
// at: inheriting a real-time policy, they would take every core for good.
class BusyCores {
 public:
  explicit BusyCores(bool busy) {
    const unsigned cores = busy ? usable_cores() : 1u;
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    ::pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
    const sched_param normal{.sched_priority = 0};
    ::pthread_attr_setschedparam(&attributes, &normal);
    for (unsigned i = 1; i < cores; ++i) {
      pthread_t spinner;
      if (::pthread_create(&spinner, &attributes, &spin, &stop_) == 0) spinners_.push_back(spinner);
    }
    ::pthread_attr_destroy(&attributes);
  }
  ~BusyCores() {
    stop_ = true;
    for (const pthread_t t : spinners_) ::pthread_join(t, nullptr);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  static void* spin(void* stop) {
    while (!static_cast<std::atomic<bool>*>(stop)->load(std::memory_order_relaxed)) {
    }
    return nullptr;
  }

  std::atomic<bool> stop_{false};
  std::vector<pthread_t> spinners_;
};

// Waits as the control thread does and notes how late each wait came back.
class LatenessWaiter final : public Waiter {
 public:
  void sleep_until(zorl::Instant deadline) override {
    inner_.sleep_until(deadline);
    lateness.push_back(zorl::MonotonicClock::instance().now() - deadline);
  }
  std::vector<zorl::Duration> lateness;

 private:
  gaitd::control::ThreadWaiter inner_;
};

void report_lateness(benchmark::State& state, std::vector<zorl::Duration> late, bool fifo) {
  state.counters["fifo"] = fifo ? 1.0 : 0.0;
  if (late.empty()) return;
  std::sort(late.begin(), late.end());
  auto us = [](zorl::Duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  state.counters["p50_us"] = us(late[late.size() / 2]);
  state.counters["p99_us"] = us(late[late.size() * 99 / 100]);
  state.counters["max_us"] = us(late.back());
}

// Runs `ticks` on a thread of its own that asks for the control thread's
// scheduling, so the benchmark's own thread keeps its policy.
template <class Ticks>
void on_control_like_thread(Ticks ticks) {
  std::thread([&] {
    const bool fifo = gaitd::control::ask_realtime_priority();
    ticks(fifo);
  }).join();
}

void control_tick_lateness_ours(benchmark::State& state) {
  if (!walk_model()) {
    state.SkipWithError("no ONNX Runtime or model generator");
    return;
  }
  for (auto _ : state) {
    on_control_like_thread([&](bool fifo) {
      LatenessWaiter waiter;
      TickRig rig(zorl::MonotonicClock::instance(), waiter, walk_model());
      if (!rig.ready(true)) {
        state.SkipWithError("the policy did not drive");
        return;
      }
      const std::uint64_t missed_before = rig.shared->missed_cycles.load();
      waiter.lateness.clear();
      waiter.lateness.reserve(JITTER_TICKS);
      {
        BusyCores load(state.range(0) != 0);
        for (int i = 0; i < JITTER_TICKS; ++i) {
          rig.intents.set_velocity(0.1, 0.0, 0.0);
          rig.loop.tick();
        }
      }
      report_lateness(state, waiter.lateness, fifo);
      state.counters["missed"] =
          static_cast<double>(rig.shared->missed_cycles.load() - missed_before);
    });
  }
}
BENCHMARK(control_tick_lateness_ours)
    ->Name("control_tick_lateness/ours")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void control_tick_lateness_reference(benchmark::State& state) {
  for (auto _ : state) {
    on_control_like_thread([&](bool fifo) {
      std::vector<zorl::Duration> late;
      late.reserve(JITTER_TICKS);
      BusyCores load(state.range(0) != 0);
      const zorl::Instant first = zorl::MonotonicClock::instance().now() + PERIOD;
      for (int i = 0; i < JITTER_TICKS; ++i) {
        const zorl::Instant deadline = first + i * PERIOD;
        const auto ns = deadline.time_since_epoch().count();
        const timespec at{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                          .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        late.push_back(zorl::MonotonicClock::instance().now() - deadline);
      }
      report_lateness(state, std::move(late), fifo);
    });
  }
}
BENCHMARK(control_tick_lateness_reference)
    ->Name("control_tick_lateness/reference")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
