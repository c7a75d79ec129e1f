// The heap allocations of the whole thread "control" of the daemon, counted
// from outside the loop over many ticks on the real clock: what a tick, the
// waits between ticks and the once-a-second work (the real CPU probes
// included) make together. Holding the pose on the fake body or on the
// native bus makes none; a driving walk model makes what the bare runtime
// makes running the same model, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gaitd/loop/control_thread.hpp"
#include "gaitd/process/control_thread_start.hpp"
#include "testing/allocation_count.hpp"
#include "testing/bare_policy_run.hpp"
#include "testing/eventually.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/feetech_robot.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"
#include "zorl_control/policy/ort_runtime.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;

// Enough to fill the state ring, reach every steady rhythm and pass the
// once-a-second work several times, at a rate that keeps the test short.
constexpr unsigned HZ = 200;
constexpr std::uint64_t WARM_UP_SECONDS = 3;
constexpr std::uint64_t COUNTED_SECONDS = 4;
// The state channel's ring holds 256 states: filled before counting where
// the runtime's first runs or the bus's bring-up would be counted too.
constexpr std::uint64_t WARM_UP_TICKS_AT_LEAST = 300;
// Holding from the start: everything after the first tick is counted, the
// filling of the ring included.
constexpr std::uint64_t FIRST_TICK = 1;

struct Counted {
  std::uint64_t ticks = 0;
  std::size_t allocations = 0;
  std::uint64_t troubled_reads = 0;
};

// Runs the daemon's control thread on the fake body; `api` runs on the test
// thread while it waits, as a connection would.
class ControlThreadAllocations : public ::testing::Test {
 protected:
  ThreadStart start_record() {
    ThreadStart start;
    start.params = params;
    start.period = start.params.control_period();
    start.shared = shared;
    start.intents = intents;
    start.power_off = [] {};
    start.fake = fake;
    return start;
  }

  // `ready` tells when the warm-up may begin: the loop is where the test
  // wants it.
  // `troubles` counts the body's troubled reads, where it has them.
  Counted run(
      const std::function<void()>& api, const std::function<bool()>& ready = [] { return true; },
      const std::function<std::uint64_t()>& troubles = [] { return std::uint64_t{0}; },
      std::optional<std::uint64_t> warm_up_ticks = std::nullopt) {
    const std::uint64_t hz = params.control.hz;
    // The log writer starts with the first line logged anywhere; started
    // from here it does not take the control thread's name.
    zorl::log::dropped_lines();
    auto thread = start_control_thread(&thread_main, start_record());
    EXPECT_TRUE(thread) << thread.error().text;
    if (!thread) return {};
    auto ticks_past = [&](std::uint64_t n) {
      return ::testing::eventually([&] {
        api();
        return shared->cycles.load() >= n;
      });
    };
    Counted out;
    const bool there = ::testing::eventually([&] {
      api();
      return ready();
    });
    EXPECT_TRUE(there) << "the loop never got ready";
    const std::uint64_t warm_up =
        warm_up_ticks.value_or(std::max(WARM_UP_SECONDS * hz, WARM_UP_TICKS_AT_LEAST));
    if (there && ticks_past(shared->cycles.load() + warm_up)) {
      const std::uint64_t first_tick = shared->cycles.load();
      const std::uint64_t troubled_before = troubles();
      const auto before = ::testing::allocations_of_thread("control");
      if (ticks_past(first_tick + COUNTED_SECONDS * hz)) {
        const auto after = ::testing::allocations_of_thread("control");
        out.ticks = shared->cycles.load() - first_tick;
        out.troubled_reads = troubles() - troubled_before;
        EXPECT_TRUE(before && after) << "no thread named control";
        if (before && after) out.allocations = *after - *before;
      }
    }
    shared->shutting_down.store(true);
    thread->join();
    EXPECT_GE(out.ticks, COUNTED_SECONDS * hz);
    return out;
  }

  // Nothing before the first tick has published.
  std::string behaviour() const {
    const auto snapshot = shared->snapshot.load();
    return snapshot && snapshot->state ? snapshot->state->policy : std::string();
  }

  bool fake = true;

  gaitd_params::Params params = [] {
    gaitd_params::Params p = gaitd_params::Params::defaults();
    p.audio.enabled = false;
    p.policy.enabled = false;
    p.control.hz = HZ;
    // The test thread steers between its polls; starved on a loaded
    // machine it could let the intents go stale, and the deadman's warnings
    // are not what is counted here.
    p.safety.deadman_ms = 60'000;
    return p;
  }();
  std::shared_ptr<SharedState> shared = [this] {
    SharedStateInputs inputs;
    inputs.params = params;
    inputs.read_installed_set = [] { return std::optional<gaitd_params::SetManifest>(); };
    return *SharedState::create(std::move(inputs));
  }();
  std::shared_ptr<Intents> intents = std::make_shared<Intents>();
};

void steer(Intents& intents) {
  intents.set_velocity(0.1, 0.0, 0.0);
}

TEST_F(ControlThreadAllocations, HoldingThePoseMakesNone) {
  const Counted counted = run([&] { steer(*intents); }, [] { return true; },
                              [] { return std::uint64_t{0}; }, FIRST_TICK);
  EXPECT_EQ(counted.allocations, 0u) << "over " << counted.ticks << " ticks";
}

// The runtime makes the same allocations in every run of this model, inside
// its own code; the whole thread makes exactly those.
TEST_F(ControlThreadAllocations, DrivingMakesOnlyTheRuntimesOwn) {
  ASSERT_TRUE(zorl_control::policy::ort_loadable());
  ::testing::TempFolder folder("control-thread-driving");
  ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
  layout.constant_action = 0.5f;
  auto walk = ::testing::make_interface_model(folder.path(), "walk.onnx", layout);
  ASSERT_TRUE(walk) << walk.error().text;
  params.policy.enabled = true;
  params.policy.walk = *walk;
  for (auto* slot : {&params.policy.stand, &params.policy.sitstand, &params.policy.ground_pick,
                     &params.policy.kick_left, &params.policy.kick_right, &params.policy.roulade}) {
    *slot = "none";
  }
  const Counted counted = run(
      [&] {
        steer(*intents);
        intents->set_policy_enabled(true);
      },
      [&] { return behaviour() == "walk"; });
  EXPECT_EQ(behaviour(), "walk") << "the model drove every counted tick";

  // The same model run bare as many times, on this thread, after the same
  // kind of warm-up.
  auto bare = ::testing::BarePolicyRun::open(*walk);
  ASSERT_TRUE(bare) << bare.error().text;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(bare->run());
  const ::testing::AllocationCount runs;
  for (std::uint64_t i = 0; i < counted.ticks; ++i) ASSERT_TRUE(bare->run());
  const std::size_t runtime_own = runs.on_this_thread();
  RecordProperty("control_thread_allocations", static_cast<int>(counted.allocations));
  RecordProperty("bare_run_allocations", static_cast<int>(runtime_own));
  RecordProperty("ticks", static_cast<int>(counted.ticks));
  // The count and the tick number are read a moment apart, so the window
  // can hold one tick more or less than counted: one run's worth either way.
  const std::size_t one_run = runtime_own / std::max<std::uint64_t>(counted.ticks, 1);
  EXPECT_NEAR(static_cast<double>(counted.allocations), static_cast<double>(runtime_own),
              static_cast<double>(one_run))
      << "over " << counted.ticks << " ticks";
}

// The bus read in every tick, the bus status with its device account, the
// published readiness and, with torque on, the goal write.
TEST_F(ControlThreadAllocations, TheNativeBusMakesNoneButForFailedReadsAndWrites) {
  testing::FeetechEmulator emulator({.seed = 20261218, .slowdown = 1});
  testing::stand_imu_upright(emulator);
  ::testing::TempFolder folder("control-thread-bus");
  fake = false;
  params.control.hz = 50;
  params.bus.protocol = gaitd_params::BusProtocol::feetech;
  params.bus.port = emulator.path();
  params.bus.feetech_calibration =
      folder.write("calibration.toml", testing::commissioned_calibration_text());
  // Reads that failed or came complete but late: both are told in texts
  // and in the account of missing IDs.
  auto troubled_reads = [&] {
    const auto& telemetry = shared->snapshot.load()->loop.native_bus->telemetry;
    return telemetry.failed_reads + telemetry.complete_but_late;
  };
  auto torque_on = [&] {
    const auto snapshot = shared->snapshot.load();
    return snapshot && snapshot->loop.native_bus && snapshot->loop.native_bus->torque_enabled;
  };
  // A read that failed while arming leaves the servos' own gains to be
  // put back first, as an operator would by relaxing.
  auto restore_pending = [&] {
    const auto snapshot = shared->snapshot.load();
    return snapshot && snapshot->loop.native_bus && snapshot->loop.native_bus->restore_pending;
  };
  // Writes that failed are told in the log only.
  const zorl::log::Capture warnings(zorl::log::Level::warn);
  const Counted counted = run(
      [&] {
        steer(*intents);
        // Refused until the IMU has converged: asked again until torque is on.
        if (torque_on()) return;
        if (restore_pending()) {
          intents->request_relax();
        } else {
          intents->request_init();
        }
      },
      torque_on, troubled_reads);
  const auto snapshot = shared->snapshot.load();
  ASSERT_TRUE(snapshot->loop.native_bus);
  EXPECT_FALSE(emulator.sync_writes().empty()) << "goals were written";
  // A troubled read or write says why in texts, which the snapshot and the
  // bus status copy; on real time a loaded machine can make one miss its
  // deadline; a read that misses every servo names each of them (one such
  // read made 271). Every other tick makes none. Failed writes are counted
  // over the whole run, which can only allow more.
  constexpr std::size_t PER_TROUBLE = 400;
  const std::size_t failed_writes = warnings.with_message("bus write failed").size();
  RecordProperty("troubled_reads", static_cast<int>(counted.troubled_reads));
  EXPECT_LE(counted.allocations, PER_TROUBLE * (counted.troubled_reads + failed_writes))
      << "over " << counted.ticks << " ticks, " << counted.troubled_reads
      << " reads failed or came late and " << failed_writes << " writes failed";
}

}  // namespace
}  // namespace gaitd::control
