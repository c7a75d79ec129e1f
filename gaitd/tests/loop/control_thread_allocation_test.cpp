// The heap allocations of the whole thread "control" of the daemon, counted
// from outside the loop over many ticks on the real clock: what a tick, the
// waits between ticks and the once-a-second work (the real CPU probes
// included) make together. Holding the pose makes none.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gaitd/loop/control_thread.hpp"
#include "gaitd/process/control_thread_start.hpp"
#include "testing/allocation_count.hpp"
#include "testing/eventually.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;

// Enough to fill the state ring, reach every steady rhythm and pass the
// once-a-second work several times, at a rate that keeps the test short.
constexpr unsigned HZ = 200;
constexpr std::uint64_t WARM_UP_TICKS = 3 * HZ;
constexpr std::uint64_t COUNTED_TICKS = 4 * HZ;

struct Counted {
  std::uint64_t ticks = 0;
  std::size_t allocations = 0;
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
    start.fake = true;
    return start;
  }

  Counted run(const std::function<void()>& api) {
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
    if (ticks_past(WARM_UP_TICKS)) {
      const std::uint64_t first_tick = shared->cycles.load();
      const auto before = ::testing::allocations_of_thread("control");
      if (ticks_past(first_tick + COUNTED_TICKS)) {
        const auto after = ::testing::allocations_of_thread("control");
        out.ticks = shared->cycles.load() - first_tick;
        EXPECT_TRUE(before && after) << "no thread named control";
        if (before && after) out.allocations = *after - *before;
      }
    }
    shared->shutting_down.store(true);
    thread->join();
    EXPECT_GE(out.ticks, COUNTED_TICKS);
    return out;
  }

  gaitd_params::Params params = [] {
    gaitd_params::Params p = gaitd_params::Params::defaults();
    p.audio.enabled = false;
    p.policy.enabled = false;
    p.control.hz = HZ;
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

TEST_F(ControlThreadAllocations, HoldingThePoseMakesNone) {
  const Counted counted = run([&] { intents->set_velocity(0.1, 0.0, 0.0); });
  EXPECT_EQ(counted.allocations, 0u) << "over " << counted.ticks << " ticks";
}

}  // namespace
}  // namespace gaitd::control
