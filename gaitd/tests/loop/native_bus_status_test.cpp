// What the control loop on the native bus publishes about the bus with each
// snapshot: the control status, the models, the port and the skill flags,
// as `robot.busStatus` and the raw stream read them; and the interim bus
// status of start-up, cleared once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulated_bus_rig.hpp"
#include "gaitd/api/handlers/server_bus.hpp"
#include "gaitd/loop/loop_start.hpp"
#include "gaitd/loop/loop_tick.hpp"
#include "gaitd/telemetry/raw_records.hpp"
#include "json/writer.hpp"
#include "policy_loop_fixture.hpp"
#include "testing/deployment_documents.hpp"
#include "testing/raw_decoder.hpp"
#include "walk_label_cases.hpp"

namespace gaitd::control {
namespace {

using Keys = std::vector<std::string>;

const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value kNull;
  const auto* found = v.is_object() ? v.as_object().find(key) : nullptr;
  EXPECT_NE(found, nullptr) << key << " in " << json::to_string(v);
  return found ? *found : kNull;
}

json::Value bus_status(const SharedState& shared) {
  const auto reply = bus_status_reply(shared, rpc::Id::number(1));
  EXPECT_TRUE(reply.result) << reply.write();
  return reply.result ? *reply.result : json::Value();
}

TEST(NativeBusStatus, TheFirstWholeFreshSampleClearsTheInterimStatusOnce) {
  // A standing clock and no echo, so that a read without one joint ends at
  // its deadline as a partial sample (an echo's bytes would refuse it).
  test_rig::EmulatedBusRig rig({.echo = false, .slowdown = 0});
  rig.emulator.set_skip_after_silence(std::chrono::milliseconds(20));
  ASSERT_TRUE(rig.body);
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  SharedState& shared = *rig.shared;
  const auto interim = shared.bus_report.load();
  ASSERT_TRUE(interim);
  EXPECT_EQ(json::to_string(*interim),
            R"({"build":"1fa8438-feetech-ft6-control.43","mode":"motion","phase":"control"})");

  // A joint that does not answer: the sample is partial, and the interim
  // status stays.
  rig.emulator.set_silent(2, true);
  loop.tick();
  EXPECT_EQ(shared.bus_report.load(), interim);
  auto snapshot = shared.snapshot.load();
  ASSERT_TRUE(snapshot->loop.control);
  EXPECT_TRUE(snapshot->loop.control->fresh_sample);
  EXPECT_TRUE(snapshot->loop.control->partial_sample);
  EXPECT_FALSE(snapshot->loop.control->all_joints_fresh);
  EXPECT_EQ(snapshot->loop.control->cycle, snapshot->published_cycle);
  // Already the snapshot answers, not the interim status.
  EXPECT_EQ(at(bus_status(shared), "read_recovery").as_string(), "fresh");

  rig.emulator.set_silent(2, false);
  loop.tick();
  EXPECT_FALSE(shared.bus_report.load());
  snapshot = shared.snapshot.load();
  EXPECT_TRUE(snapshot->loop.control->all_joints_fresh);
  EXPECT_FALSE(snapshot->loop.control->partial_sample);

  // Once: a status put there later is the loop's no more to clear.
  shared.bus_report.emplace(json::Object{{"phase", "control"}});
  loop.tick();
  EXPECT_TRUE(shared.bus_report.load());

  const json::Value status = bus_status(shared);
  EXPECT_EQ(at(status, "build").as_string(), "1fa8438-feetech-ft6-control.43");
  EXPECT_EQ(at(status, "mode").as_string(), "motion");
  EXPECT_EQ(at(status, "phase").as_string(), "control");
  EXPECT_EQ(at(status, "port").as_string(), rig.emulator.path());
  EXPECT_TRUE(at(status, "startup_pose_ready").as_bool());
  EXPECT_TRUE(at(status, "last_cycle_error").is_null());
  // No policy: no models, and neither skill.
  EXPECT_TRUE(at(status, "loaded_models").is_null());
  EXPECT_TRUE(at(status, "active_model").is_null());
  EXPECT_EQ(at(at(status, "device_communication"), "total_reads").as_unsigned(),
            loop.device_communication().total_reads);
  const auto& native = at(status, "native");
  EXPECT_EQ(at(native, "backend").as_string(), "feetech_ft6");
  EXPECT_FALSE(at(native, "torque_enabled").as_bool());
  EXPECT_TRUE(at(native, "imu_ready").as_bool());
  const auto& joints = at(native, "joints").as_array();
  ASSERT_EQ(joints.size(), 15u);
  EXPECT_EQ(joints[0].as_object().size(), 19u);
  EXPECT_EQ(at(joints[0], "read_recovery").as_string(), "fresh");
  const auto& zo1910 = at(native, "zo1910");
  for (const char* key : {"temporary_gains_applied", "restore_pending", "profile"}) {
    EXPECT_TRUE(zo1910.as_object().contains(key)) << key;
  }
  EXPECT_EQ(at(zo1910, "model_source").as_string(), "deployment_contract_disk");
  EXPECT_EQ(json::to_string(at(zo1910, "skills")), R"({"getup":false,"pick":false})");

  // The raw stream's record of the cycle carries the "bus" channel.
  const auto record = raw_stream::channel_record(*shared.snapshot.load());
  ASSERT_TRUE(record) << record.error().text;
  const auto frame = testing::next_frame(*record);
  ASSERT_TRUE(frame && *frame);
  const auto value = testing::decode_value((*frame)->body);
  ASSERT_TRUE(value) << value.error().text;
  EXPECT_EQ(value->keys(), (Keys{"state", "bus"}));
  EXPECT_EQ(value->find("bus")->keys().size(), 27u);
}

TEST(NativeBusStatus, AReadThatFailsIsTheCycleError) {
  test_rig::EmulatedBusRig rig;
  ASSERT_TRUE(rig.body);
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  rig.emulator.set_silent(testing::FeetechEmulator::IMU_ID, true);
  loop.tick();
  const auto snapshot = rig.shared->snapshot.load();
  ASSERT_TRUE(snapshot->loop.control);
  EXPECT_FALSE(snapshot->loop.control->fresh_sample);
  ASSERT_TRUE(snapshot->loop.control->last_cycle_error);
  EXPECT_FALSE(snapshot->loop.control->last_cycle_error->empty());
  EXPECT_EQ(*snapshot->loop.sample_word, "coasting");
  // The interim status stays until a whole fresh sample came.
  EXPECT_TRUE(rig.shared->bus_report.load());
}

// The fake body with a native bus snapshot: every joint fresh, the IMU ready.
struct SnapshotBody : zorl_control::io::FakeBody {
  std::optional<zorl_control::feetech::FeetechSnapshot> feetech_snapshot() const {
    zorl_control::feetech::FeetechSnapshot snapshot;
    snapshot.imu_ready = true;
    snapshot.all_joints_fresh = true;
    return snapshot;
  }
};

class NativeBusModels : public test::PolicyLoop {
 protected:
  void SetUp() override {
    PolicyLoop::SetUp();
    params_.bus.port = "/dev/ttyS2";
  }

  static void ticks(ControlLoop<SnapshotBody>& loop, int count) {
    for (int i = 0; i < count; ++i) loop.tick();
  }

  SnapshotBody native_body_;
};

TEST_F(NativeBusModels, SharedValuesAreHandedOnUntilTheyChange) {
  ControlLoop<SnapshotBody> loop(inputs(), native_body_);
  ASSERT_TRUE(loop.start());
  ticks(loop, 1);
  auto before = shared().snapshot.load();
  ASSERT_TRUE(before->loop.control);
  // Loaded but not driving yet.
  ASSERT_TRUE(before->loop.loaded_models);
  EXPECT_EQ(before->loop.loaded_models, loop.policy().controller()->models_description());
  EXPECT_FALSE(before->loop.active_model);
  EXPECT_EQ(before->loop.port, "/dev/ttyS2");

  intents_.set_policy_enabled(true);
  ticks(loop, 102);
  ASSERT_TRUE(loop.policy().drove_last_tick());
  ASSERT_EQ(behaviour(), "hold") << "the walk standing still, as the native bus names it";
  intents_.set_velocity(0.2, 0.0, 0.0);
  ticks(loop, 1);
  const auto driving = shared().snapshot.load();
  ASSERT_TRUE(driving->loop.active_model);
  const json::Value& active = *driving->loop.active_model;
  EXPECT_EQ(json::to_string(active).find(R"({"path":")" + params_.policy.walk->string()), 0u)
      << json::to_string(active);
  EXPECT_TRUE(active.as_object().contains("sha256"));
  EXPECT_EQ(driving->loop.control->scale_use, telemetry::ScaleUse::walking);
  EXPECT_TRUE(driving->loop.control->homed);
  EXPECT_TRUE(driving->loop.control->active_action_scale);

  // A steady tick hands the same values on.
  intents_.set_velocity(0.0, 0.0, 0.0);
  ticks(loop, 1);
  const auto steady = shared().snapshot.load();
  EXPECT_EQ(steady->loop.active_model, driving->loop.active_model);
  EXPECT_EQ(steady->loop.loaded_models, before->loop.loaded_models);
  EXPECT_EQ(steady->loop.control->scale_use, telemetry::ScaleUse::hold);

  // The merged reply carries them.
  const json::Value status = bus_status(shared());
  EXPECT_EQ(json::to_string(at(status, "active_model")), json::to_string(active));
  EXPECT_TRUE(at(at(status, "loaded_models"), "walk").is_object());
  EXPECT_TRUE(at(status, "policy_enabled").as_bool());
}

// The walk model's label as the native bus publishes it: "walking" while a
// velocity is asked for, "hold" while none is or a pose intent is held; the
// scale the control status names agrees.
TEST_F(NativeBusModels, TheWalkIsPublishedAsWalkingOrHold) {
  ControlLoop<SnapshotBody> loop(inputs(), native_body_);
  ASSERT_TRUE(loop.start());
  intents_.set_policy_enabled(true);
  ticks(loop, 102);
  for (const auto& c : gaitd_test::WALK_LABEL_CASES) {
    SCOPED_TRACE(c.what);
    intents_.set_pose(0.0, 0.0, 0.05, c.pose);
    intents_.set_velocity(c.velocity[0], c.velocity[1], c.velocity[2]);
    ticks(loop, 1);
    ASSERT_TRUE(loop.policy().drove_last_tick());
    EXPECT_EQ(behaviour(), c.label);
    const auto snapshot = shared().snapshot.load();
    ASSERT_TRUE(snapshot->loop.control);
    EXPECT_EQ(telemetry::name(snapshot->loop.control->scale_use), c.label);
  }

  // A body without a native snapshot keeps the model's own label.
  zorl_control::io::FakeBody plain;
  ControlLoop<zorl_control::io::FakeBody> elsewhere(inputs(), plain);
  ASSERT_TRUE(elsewhere.start());
  intents_.set_pose(0.0, 0.0, 0.0, false);
  for (int i = 0; i < 103; ++i) {
    intents_.set_velocity(0.2, 0.0, 0.0);
    elsewhere.tick();
  }
  EXPECT_EQ(behaviour(), "walk");
}

// A walk model whose deployment carries a runtime execution profile runs
// with one scale for every joint, moving or not.
TEST_F(NativeBusModels, AWalkWithAnExecutionProfileIsPublishedAsJointUniform) {
  namespace fixtures = zorl_control::deployment::fixtures;
  std::filesystem::create_directories(folder_ / "profiled");
  const std::filesystem::path profiled = model("profiled/policy.onnx", 0.5f);
  fixtures::write_model_documents(profiled, fixtures::walk_contract(fixtures::kVelStandUnfiltered),
                                  fixtures::UniformProfile{});
  params_.policy.walk = profiled;
  ControlLoop<SnapshotBody> loop(inputs(), native_body_);
  ASSERT_TRUE(loop.start());
  intents_.set_policy_enabled(true);
  ticks(loop, 102);
  for (const double vx : {0.0, 0.2}) {
    SCOPED_TRACE(vx);
    intents_.set_velocity(vx, 0.0, 0.0);
    ticks(loop, 1);
    ASSERT_TRUE(loop.policy().drove_last_tick());
    EXPECT_EQ(behaviour(), "joint_uniform");
    EXPECT_EQ(shared().snapshot.load()->loop.control->scale_use,
              telemetry::ScaleUse::joint_uniform);
  }
}

}  // namespace
}  // namespace gaitd::control
