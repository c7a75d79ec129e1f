#pragma once
// A control loop over the fake body with real generated policy models, a
// roller model folder and a parameter file of its own, for the tests of the
// requests that change what drives the robot.
//
// Slot changes load on a real "policy-load" thread that waits behind a gate
// the test opens, so the test decides in which tick a result lands.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gaitd/loop/control_loop.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace gaitd::control::test {

using namespace std::chrono_literals;
using zorl_control::io::FakeBody;
using zorl_control::io::Joints;

class GatedLoads {
 public:
  GatedLoads() = default;
  GatedLoads(const GatedLoads&) = delete;
  GatedLoads& operator=(const GatedLoads&) = delete;
  ~GatedLoads() {
    open();
    wait_all();
  }

  PolicyLoadStarter starter() {
    return [gate = gate_](gaitd_params::ResolvedPolicyParams resolved, bool limp_fall) {
      return start(gate, std::move(resolved), limp_fall);
    };
  }
  // Lets every waiting load, and every later one, run.
  void open() {
    std::lock_guard lock(gate_->lock);
    gate_->open = true;
    gate_->changed.notify_all();
  }
  // Loads started from now on wait again.
  void close() {
    std::lock_guard lock(gate_->lock);
    gate_->open = false;
  }
  // Until every started load has sent its answer.
  void wait_all() {
    std::unique_lock lock(gate_->lock);
    gate_->changed.wait(lock, [&] { return gate_->done == gate_->started; });
  }
  int started() const {
    std::lock_guard lock(gate_->lock);
    return gate_->started;
  }

 private:
  struct Gate {
    mutable std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int started = 0;
    int done = 0;
  };

  static zorl::Result<zorl_control::policy::PolicyLoad> start(
      std::shared_ptr<Gate> gate, gaitd_params::ResolvedPolicyParams resolved, bool limp_fall) {
    auto [sender, receiver] = zorl_control::policy::loader_channel();
    {
      std::lock_guard lock(gate->lock);
      ++gate->started;
    }
    std::thread([gate, resolved = std::move(resolved), limp_fall,
                 sender = std::move(sender)]() mutable {
      {
        std::unique_lock lock(gate->lock);
        gate->changed.wait(lock, [&] { return gate->open; });
      }
      zorl_control::policy::loader_thread_main(std::move(resolved), limp_fall, std::move(sender));
      std::lock_guard lock(gate->lock);
      ++gate->done;
      gate->changed.notify_all();
    }).detach();
    return zorl_control::policy::PolicyLoad{.loader = std::move(receiver)};
  }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

class PolicyLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    shared_owner_ = SharedState::create(std::move(inputs), clock_).value();
    params_ = gaitd_params::Params::defaults();
    params_.policy.enabled = true;
    params_.policy.walk = model("walk.onnx", 0.5f);
    for (auto* slot :
         {&params_.policy.stand, &params_.policy.sitstand, &params_.policy.ground_pick,
          &params_.policy.kick_left, &params_.policy.kick_right, &params_.policy.roulade}) {
      *slot = "none";
    }
  }

  // The roller's locomotion model and its two ground picks.
  void make_roller_models() {
    for (const char* kind : {"swizzle", "crouch", "spin"}) {
      std::filesystem::create_directories(roller_dir() / kind);
      model(std::filesystem::path("roller") / kind / "policy.onnx", 0.1f);
    }
  }

  // A feed-forward model whose every action is `action`.
  std::filesystem::path model(const std::filesystem::path& name, float action) {
    ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
    layout.constant_action = action;
    auto made = ::testing::make_interface_model(folder_.path() / name.parent_path(),
                                                name.filename().string(), layout);
    EXPECT_TRUE(made) << made.error().text;
    return made ? *made : std::filesystem::path{};
  }
  // A recurrent model with numbers of its own.
  std::filesystem::path recurrent_model(const std::string& name) {
    auto made = ::testing::make_model(folder_.path(), name, ::testing::ModelKind::recurrent);
    EXPECT_TRUE(made) << made.error().text;
    return made ? made->path : std::filesystem::path{};
  }
  gaitd_params::SkillDef skill(const std::string& name, float action, double duration) {
    return gaitd_params::SkillDef{
        .name = name, .path = model(name + ".onnx", action), .duration = duration};
  }

  std::filesystem::path roller_dir() const { return folder_ / "roller"; }
  std::filesystem::path params_path() const { return folder_ / "gaitd.toml"; }

  // What loop() builds its loop from.
  LoopInputs inputs() {
    LoopInputs inputs{params_,
                      shared(),
                      intents_,
                      20ms,
                      params_path().string(),
                      [] {},
                      clock_,
                      waiter_,
                      [] { return std::optional<gaitd_params::SetManifest>(); }};
    inputs.roller_dir = roller_dir();
    inputs.start_policy_load = loads_.starter();
    return inputs;
  }
  ControlLoop<FakeBody> loop() { return ControlLoop<FakeBody>(inputs(), body_); }
  // Started, enabled, and ticked until the policy drives from Home.
  ControlLoop<FakeBody> walking() {
    auto started = loop();
    EXPECT_TRUE(started.start());
    intents_.set_policy_enabled(true);
    for (int i = 0; i < 102; ++i) started.tick();
    EXPECT_EQ(behaviour(), "walk");
    return started;
  }
  static void ticks(ControlLoop<FakeBody>& loop, int count) {
    for (int i = 0; i < count; ++i) loop.tick();
  }

  SharedState& shared() { return *shared_owner_; }
  std::string behaviour() const { return shared_owner_->snapshot.load()->state->policy; }
  const Joints& targets() const { return *body_.state.last_targets; }

  // The loop's own lines (target "gaitd"), at info and above.
  static std::vector<std::string> loop_lines(const zorl::log::Capture& capture) {
    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
      if (record.target == "gaitd" && record.level >= zorl::log::Level::info) {
        lines.push_back(record.message);
      }
    }
    return lines;
  }

  ::testing::TempFolder folder_{"policy-loop"};
  zorl::ManualClock clock_;
  ManualWaiter waiter_{clock_};
  std::shared_ptr<SharedState> shared_owner_;
  Intents intents_{clock_};
  FakeBody body_;
  gaitd_params::Params params_;
  GatedLoads loads_;
};

}  // namespace gaitd::control::test
