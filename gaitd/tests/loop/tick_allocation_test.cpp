// The heap allocations of one steady control tick, situation by situation,
// against a budget written here: a change that adds one fails this test
// with the counts of every tick it measured. The same ticks run again on a
// thread named "control" that counts all it makes, so that nothing the
// thread does between and around its ticks goes uncounted.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulated_bus_rig.hpp"
#include "gaitd/theremin/depth_theremin.hpp"
#include "policy_loop_fixture.hpp"
#include "testing/allocation_count.hpp"
#include "zorl/log_queue.hpp"
#include "zorl_control/policy/locomotion_modes.hpp"

namespace gaitd::control::test {
namespace {

// Enough to fill the state channel's ring and pass every steady rhythm (the
// 50th-tick warnings, the once-a-second work).
constexpr int COUNTED_TICKS = 420;
// Counted from the first tick on, the start-up record it publishes included.
constexpr int FIRST_TICK = 0;
// The first tick turns the theremin on: its reader starts and the turn is
// logged, the first line of its target.
constexpr int THEREMIN_ON = 1;
// The runtime's first run on a thread other than the one that loaded the
// model makes one more of its own, inside Run: the control thread's first tick.
constexpr int RUNTIME_FIRST_RUN = 1;
// Ticks before counting where a subscriber holds what the loop publishes
// (the blocks its ring keeps alive are made as it fills) or where a mode
// switch loads its models inside a tick.
constexpr int RING_FILLED = 300;

// A player with a voice and nothing else: what the chorale needs to sing.
class SilentPlayer final : public sound::SoundPlayer {
 public:
  sound::DeviceOwner owner() const override { return sound::DeviceOwner::free; }
  void set_owner(sound::DeviceOwner) override {}
  void play_clip(std::string_view, bool) override {}
  bool clip_playing() const override { return false; }
  void play_wheee_ride(HoldState) override {}
  void reap_player() override {}
  std::optional<sound::Timbre> load_voice_seed() override { return sound::Timbre::from_seed(7); }
  bool spawn_theremin_voice() override { return false; }
  bool spawn_chorale_voice(const chorale::Score&, std::uint8_t) override { return false; }
  std::shared_ptr<sound::VoiceControl> voice_control() const override { return {}; }
  void release_voice() override {}
};

// A chorale that listens and follows what it hears without singing.
class ListeningChorale final : public chorale::Chorale {
 public:
  void set_listening(bool, std::optional<std::uint8_t>, zorl::Instant) override {}
  void follow(const rpc::ChoraleHeard&, zorl::Instant) override { ++followed; }
  chorale::ChoraleStep conduct(zorl::Instant) override { return {}; }
  const chorale::Score& score() const override { return score_; }
  bool listening() const override { return true; }
  std::uint64_t followed = 0;

 private:
  chorale::Score score_;
};

// A chorale that leads a roster of three and has a new beat to advertise
// on every tick.
class AdvertisingChorale final : public chorale::Chorale {
 public:
  AdvertisingChorale() {
    advert_.beacon = rpc::ChoraleBeacon{1, 0, 2, 7, {{0, 7}, {1, 8}, {3, 9}}};
    advert_.listening = true;
  }
  void set_listening(bool, std::optional<std::uint8_t>, zorl::Instant) override {}
  void follow(const rpc::ChoraleHeard&, zorl::Instant) override {}
  chorale::ChoraleStep conduct(zorl::Instant) override {
    ++advert_.beacon->beat;
    chorale::ChoraleStep step;
    step.advertisement = &advert_;
    return step;
  }
  const chorale::Score& score() const override { return score_; }
  bool listening() const override { return true; }

 private:
  rpc::ChoraleAdvertise advert_;
  chorale::Score score_;
};

// What a count saw, and how long it lasted by the wall clock.
struct Counted {
  std::vector<std::size_t> per_tick;  // count_ticks
  std::size_t made = 0;               // count_control_thread
  double seconds = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Allocations of the calling thread in each of the counted ticks of `loop`,
// after the warm-up; `api` runs before every tick, outside the count, as the
// connection threads would.
template <class Loop>
Counted count_ticks(Loop& loop, const std::function<void()>& api, int warm_up = FIRST_TICK) {
  // The daemon's log writer and its loggers run long before the loop's
  // first line.
  zorl::log::dropped_lines();
  zorl::log::trace("zorl_control::safety", "");
  for (int i = 0; i < warm_up; ++i) {
    api();
    loop.tick();
  }
  Counted counted;
  counted.per_tick.reserve(COUNTED_TICKS);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < COUNTED_TICKS; ++i) {
    api();
    const ::testing::AllocationCount tick;
    loop.tick();
    counted.per_tick.push_back(tick.on_this_thread());
  }
  counted.seconds = seconds_since(start);
  return counted;
}

// The allocations of the whole thread "control" over the counted ticks of
// `loop`, which that thread runs after the warm-up, one tick per turn that
// this thread gives it after running `api`. The thread counts itself, so no
// other thread that took its name is counted with it.
template <class Loop>
Counted count_control_thread(Loop& loop, const std::function<void()>& api, int warm_up) {
  std::atomic<int> asked{0};
  std::atomic<int> ticked{0};
  Counted counted;
  std::chrono::steady_clock::time_point start;
  std::thread control([&] {
    ::pthread_setname_np(::pthread_self(), "control");
    zorl::log::queue_this_thread();
    std::size_t before = 0;
    zorl::log::trace("zorl_control::safety", "");
    for (int i = 0; i < warm_up + COUNTED_TICKS; ++i) {
      asked.wait(i);
      if (i == warm_up) {
        before = ::testing::thread_allocations_so_far();
        start = std::chrono::steady_clock::now();
      }
      loop.tick();
      ticked.store(i + 1);
      ticked.notify_one();
    }
    counted.made = ::testing::thread_allocations_so_far() - before;
    counted.seconds = seconds_since(start);
  });
  for (int i = 0; i < warm_up + COUNTED_TICKS; ++i) {
    api();
    asked.store(i + 1);
    asked.notify_one();
    ticked.wait(i);
  }
  control.join();
  return counted;
}

class TickAllocations : public PolicyLoop {
 public:
  using PolicyLoop::intents_;
  using PolicyLoop::make_roller_models;
  using PolicyLoop::shared;
  using PolicyLoop::walking;

  ControlLoop<FakeBody> started() {
    auto loop = this->loop();
    EXPECT_TRUE(loop.start());
    return loop;
  }
  // Sound on, without a greeting, over the silent player.
  LoopInputs voiced_inputs() {
    params_.audio.enabled = true;
    params_.audio.greet = false;
    LoopInputs inputs = this->inputs();
    inputs.sound.make_player = [](const std::string&, const std::filesystem::path&) {
      return std::make_unique<SilentPlayer>();
    };
    return inputs;
  }
  template <class ChoraleKind = ListeningChorale>
  ControlLoop<FakeBody> with_chorale() {
    params_.chorale.accept = true;
    LoopInputs inputs = voiced_inputs();
    inputs.sound.make_chorale = [](double, std::uint64_t, std::optional<std::uint8_t>) {
      return std::make_unique<ChoraleKind>();
    };
    inputs.sound.chorale_score_env = [] { return std::optional<std::string>(); };
    ControlLoop<FakeBody> loop(std::move(inputs), body_);
    EXPECT_TRUE(loop.start());
    return loop;
  }

  // The theremin over a frame cell the test fills, on at once.
  ControlLoop<FakeBody> with_theremin() {
    params_.theremin.enabled = true;
    LoopInputs inputs = voiced_inputs();
    inputs.sound.spawn_depth_reader = [this](const std::filesystem::path&,
                                             const kinematics::HandSettings& settings) {
      return std::make_unique<theremin::DepthTheremin>(frames_, settings);
    };
    ControlLoop<FakeBody> loop(std::move(inputs), body_);
    EXPECT_TRUE(loop.start());
    intents_.request_theremin(true);
    return loop;
  }
  // A hand 30 cm over every zone, seen now; as the reader thread stores it.
  void hand_in_view() {
    frames_->emplace(theremin::DepthFrame{std::vector<std::int16_t>(64, 300),
                                          std::vector<std::uint8_t>(64, 5), clock_.now()});
  }

  std::optional<zorl::BroadcastReceiver<std::shared_ptr<const PublishedState>>> subscriber_;
  std::optional<zorl::BroadcastReceiver<std::shared_ptr<const rpc::ChoraleAdvertise>>> beacons_;
  std::shared_ptr<theremin::FrameCell> frames_ = std::make_shared<theremin::FrameCell>();
  int api_calls_ = 0;
};

std::string listed(const std::vector<std::size_t>& counts) {
  std::string out;
  for (std::size_t n : counts) out += std::to_string(n) + " ";
  return out;
}

// One situation of the table: how the loop gets there, what the API does
// before each tick, and the allocations any one steady tick may make, with
// what pays for them.
struct Situation {
  const char* name;
  std::size_t budget;
  const char* why;
  std::function<ControlLoop<FakeBody>(TickAllocations&)> ready;
  std::function<void(TickAllocations&)> api;
  int warm_up = FIRST_TICK;
};

// What the ONNX Runtime allocates inside one run of the walk model, with its
// inputs and outputs over buffers made at load: the bare runtime makes as
// many on the same model (policy_model_allocation_test); none is ours.
constexpr std::size_t RUNTIME_RUN = 14;
constexpr const char* RUNTIME_RUN_WHY = "the runtime's own run of the walk model";

void steer(TickAllocations& t) {
  t.intents_.set_velocity(0.1, 0.0, 0.0);
}

const Situation SITUATIONS[] = {
    {"holding", 0, "", [](TickAllocations& t) { return t.started(); }, steer},
    {"stale deadman", 0, "",
     [](TickAllocations& t) {
       t.intents_.set_velocity(0.1, 0.0, 0.0);
       return t.started();
     },
     [](TickAllocations&) {}},
    {"the constant walk model driving", RUNTIME_RUN, RUNTIME_RUN_WHY,
     [](TickAllocations& t) { return t.walking(); }, steer, RUNTIME_FIRST_RUN},
    {"a mode switch in flight", RUNTIME_RUN, RUNTIME_RUN_WHY,
     [](TickAllocations& t) {
       t.make_roller_models();
       auto loop = t.walking();
       // Asked while walking: the robot ramps Home before the switch runs.
       t.intents_.request_mode(zorl_control::policy::MODE_ROLLER_CROUCH);
       loop.tick();
       return loop;
     },
     steer, RING_FILLED},
    {"a chorale with a heard list", 0, "",
     [](TickAllocations& t) {
       auto loop = t.with_chorale();
       t.intents_.request_chorale(true, std::nullopt);
       return loop;
     },
     [](TickAllocations& t) {
       steer(t);
       t.intents_.push_heard(rpc::ChoraleHeard{});
     }},
    {"a chorale advertising every tick to a subscriber", 0, "",
     [](TickAllocations& t) {
       t.beacons_.emplace(t.shared().chorale_tx.subscribe());
       return t.with_chorale<AdvertisingChorale>();
     },
     [](TickAllocations& t) {
       steer(t);
       if (++t.api_calls_ % 5 == 0) {
         while (t.beacons_->try_recv().status != zorl::RecvStatus::empty) {
         }
       }
     },
     RING_FILLED},
    {"the theremin with a hand in view", 0, "",
     [](TickAllocations& t) { return t.with_theremin(); },
     [](TickAllocations& t) {
       steer(t);
       t.hand_in_view();
     },
     THEREMIN_ON},
    {"a subscriber at 1 Hz", 0, "",
     [](TickAllocations& t) {
       t.subscriber_.emplace(t.shared().state_tx.subscribe());
       return t.started();
     },
     [](TickAllocations& t) {
       steer(t);
       if (++t.api_calls_ % 50 == 0) {
         while (t.subscriber_->try_recv().status != zorl::RecvStatus::empty) {
         }
       }
     },
     RING_FILLED},
};

class SteadyTick : public TickAllocations, public ::testing::WithParamInterface<Situation> {};

// The runtime reports its own run statistics by the wall clock, a few
// seconds into a session's life and then at growing intervals, and the run
// after each report makes one allocation more than the others. A loaded
// machine stretches the counted ticks over enough seconds to meet some of
// them: a situation that runs the model may make that one more in a tick,
// at most once for every two seconds the count lasted, and once.
std::size_t runtime_reports(const Situation& situation, double seconds) {
  if (situation.budget != RUNTIME_RUN) return 0;
  return 1 + static_cast<std::size_t>(seconds / 2);
}

TEST_P(SteadyTick, AllocatesWithinItsBudget) {
  const Situation& situation = GetParam();
  // As the control thread logs.
  zorl::log::queue_this_thread();
  auto loop = situation.ready(*this);
  const Counted counted = count_ticks(
      loop, [&] { situation.api(*this); }, situation.warm_up);
  const std::size_t reports = runtime_reports(situation, counted.seconds);
  const auto over = std::ranges::count_if(
      counted.per_tick, [&](std::size_t made) { return made > situation.budget; });
  EXPECT_LE(*std::ranges::max_element(counted.per_tick), situation.budget + (reports > 0))
      << situation.name << " (" << situation.why << "): " << listed(counted.per_tick);
  EXPECT_LE(static_cast<std::size_t>(over), reports)
      << situation.name << " (" << situation.why << "), over " << counted.seconds
      << " s: " << listed(counted.per_tick);
}

class WholeControlThread : public TickAllocations,
                           public ::testing::WithParamInterface<Situation> {};

TEST_P(WholeControlThread, AllocatesWithinItsBudget) {
  const Situation& situation = GetParam();
  auto loop = situation.ready(*this);
  const Counted counted = count_control_thread(
      loop, [&] { situation.api(*this); }, situation.warm_up);
  EXPECT_LE(counted.made,
            situation.budget * COUNTED_TICKS + runtime_reports(situation, counted.seconds))
      << situation.name << " (" << situation.why << "), over " << COUNTED_TICKS << " ticks and "
      << counted.seconds << " s";
}

std::string test_name(const ::testing::TestParamInfo<Situation>& info) {
  std::string name;
  for (char c : std::string(info.param.name)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Situations, SteadyTick, ::testing::ValuesIn(SITUATIONS), test_name);
INSTANTIATE_TEST_SUITE_P(Situations, WholeControlThread, ::testing::ValuesIn(SITUATIONS),
                         test_name);

// The native bus adds its Sync Read, its snapshot, the bus status with its
// device account and the published readiness to every tick: the read's
// packets and replies live in room the bus made once, the rest is filled in
// place, so a steady tick makes none, and neither does the bare read.
TEST(NativeBusTick, MakesNoneAndNeitherDoesItsSyncRead) {
  zorl::log::queue_this_thread();
  test_rig::EmulatedBusRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  // Its bring-up's first ticks still make their records: counted once steady.
  const auto per_tick = count_ticks(
                            loop, [] {}, RING_FILLED)
                            .per_tick;
  const auto snapshot = rig.shared->snapshot.load();
  ASSERT_TRUE(snapshot->loop.native_bus && snapshot->loop.control) << "the bus status step ran";
  EXPECT_EQ(*snapshot->loop.sample_word, "fresh");
  EXPECT_EQ(*std::max_element(per_tick.begin(), per_tick.end()), 0u) << listed(per_tick);
  constexpr int READS = 20;
  const ::testing::AllocationCount reads;
  for (int i = 0; i < READS; ++i) ASSERT_TRUE(rig.body->read());
  EXPECT_EQ(reads.on_this_thread(), 0u) << "over " << READS << " bare reads";
}

}  // namespace
}  // namespace gaitd::control::test
