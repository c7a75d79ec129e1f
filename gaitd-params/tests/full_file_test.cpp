// A file as a robot carries it, every section, loaded alone and by several
// threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gaitd_params/params.hpp"
#include "param_file.hpp"
#include "zorl/log.hpp"

namespace gaitd_params {
namespace {

using testing::ParamDir;

// A file as a robot carries it: every section, several written other ways.
constexpr std::string_view FULL_FILE = R"(# gaitd parameters
update_gate = { min_achieved_hz = 40, stall_periods = 50, max_consecutive_errors = 3 }
head_imu.enabled = true
chorale.accept = true

[bus]
protocol = "feetech"
feetech_calibration = "/etc/robot/feetech-ft5/zo1910-calibration.toml"
port = "/dev/ttyS3"
fast_sync_read = false

[control]
hz = 100
cmd_alpha = 1
head_alpha = 0.5
publish_velocity_and_load = false

[policy]
custom_only = true
enabled = false
mode = "roller"
walk = "/var/lib/robot/policies/walk.onnx"
stand = "none"
sitstand = ""
standing_gain_ratio = 0.7
gain = 180
action_scale = 0.25
head_lowpass = 0.5
ground_pick_period = 2
nominal_voltage = 8
voltage_adapt = false

[[policy.skill]]
name = "wave"
path = "wave.onnx"
duration = 2
command = [0.1, 0, -0.5]
unwind = [0, 0, 0]
unwind_s = 0.5
chain = true
params = { action_scale = 0.3 }

[[policy.skill]]
name = "wave"
duration = 1.5

[[policy.skill]]
name = "spin"
duration = 3.0
[policy.skill.params]
gain_ratio = 0.9

[safety]
deadman_ms = 250
limp_fall = true
limp_fall_pose_gain = 120

[audio]
enabled = true
device = "hw:1,0"
pet_detect = true
pet_model = "None"
pet_enter_threshold = 0.9

[theremin]
enabled = true
statuses = [5, 5, 9]
hold_ms = 1500

[media]
source = "test"
quality = "360p30"
bitrate = 2000000
congestion_control = "disabled"

[media.intrinsics]
width = 1280
height = 720
fx = 1809.5
fy = 1809
cx = 640.0
cy = 360.0
distortion = [0.1, -0.02]

[zorl_detector]
enabled = true
model = "zorl.rknn"
threshold = 0.5

[pad]
a = "wave"
dpad_down = "spin"

[pad_imu_head_control]
enabled = true
gain = 2
)";

// Loads FULL_FILE and compares it with a Params built by hand. Whatever the file leaves out must
// come back as the default, since expected starts from default values and sets little beyond what
// the file gives.
TEST(Load, FileWithEverySectionLoads) {
  ParamDir dir;
  zorl::log::Capture capture;
  auto params = dir.load_text(FULL_FILE);
  ASSERT_TRUE(params.has_value()) << params.error().text();
  // An unknown entry would be logged as a warning, so an empty capture shows that the reader knows
  // each key in FULL_FILE.
  EXPECT_TRUE(capture.records().empty());

  Params expected;
  // The braced lists here and below fill members by position, so they depend on the order in which
  // the structs declare them.
  expected.bus = {BusProtocol::feetech, "/etc/robot/feetech-ft5/zo1910-calibration.toml",
                  "/dev/ttyS3", false};
  // The file writes cmd_alpha = 1, an integer, and it must arrive as 1.0: real-valued settings
  // take whole numbers too.
  expected.control = {100, 1.0, 0.5, false};
  expected.update_gate = {40.0, 50, 3};
  auto& policy = expected.policy;
  policy.custom_only = true;
  policy.enabled = false;
  policy.mode = Mode::roller;
  policy.walk = "/var/lib/robot/policies/walk.onnx";
  // The texts "none" and "" are kept as written; loading does not turn them into an absent value.
  policy.stand = "none";
  policy.sitstand = "";
  policy.standing_gain_ratio = 0.7;
  policy.gain = 180;
  policy.action_scale = 0.25;
  policy.head_lowpass = 0.5;
  policy.ground_pick_period = 2.0;
  policy.nominal_voltage = 8.0;
  policy.voltage_adapt = false;
  // Skills keep the order of the file, and two with the same name both stay: the loader neither
  // merges nor refuses them. The third has its params as a [policy.skill.params] table, which TOML
  // attaches to the last skill begun, here spin. Its gain_ratio is set and its action_scale stays
  // absent, the reverse of the first skill.
  policy.skill = {
      SkillDef{"wave", "wave.onnx", 2.0, {0.1, 0.0, -0.5}, {0, 0, 0}, 0.5, true, {0.3, {}}},
      SkillDef{"wave", {}, 1.5, {}, {}, 0.0, false, {}},
      SkillDef{"spin", {}, 3.0, {}, {}, 0.0, false, {{}, 0.9}},
  };
  expected.safety.deadman_ms = 250;
  expected.safety.limp_fall = true;
  expected.safety.limp_fall_pose_gain = 120;
  // The file also sets audio.enabled = true, which is not repeated here, so the comparison holds
  // only while that is the default as well.
  expected.audio.device = "hw:1,0";
  expected.audio.pet_detect = true;
  expected.audio.pet_model = "None";
  // The comparison is exact and 0.9f differs from the double 0.9, so the literal must have the
  // precision of the loaded value.
  expected.audio.pet_enter_threshold = 0.9f;
  expected.theremin.enabled = true;
  // A repeated status is kept, so 5, 5, 9 stays three entries in that order.
  expected.theremin.statuses = {5, 5, 9};
  expected.theremin.hold_ms = 1500;
  expected.head_imu.enabled = true;
  expected.chorale.accept = true;
  expected.media = {MediaSource::test, Quality::q360p30, 2000000, CongestionControl::disabled,
                    CameraIntrinsics{1280, 720, 1809.5, 1809.0, 640.0, 360.0, {0.1, -0.02}}};
  // The file gives no hz for the detector; the 2.0 is the default that must survive beside the
  // keys that are set.
  expected.zorl_detector = {true, "zorl.rknn", 2.0, 0.5f};
  expected.pad.a = "wave";
  expected.pad.dpad_down = "spin";
  expected.pad_imu_head_control = {true, 2.0};
  // Section by section, so that a failure names the section.
  EXPECT_EQ(params->bus, expected.bus);
  EXPECT_EQ(params->control, expected.control);
  EXPECT_EQ(params->update_gate, expected.update_gate);
  EXPECT_EQ(params->policy, expected.policy);
  EXPECT_EQ(params->safety, expected.safety);
  EXPECT_EQ(params->audio, expected.audio);
  EXPECT_EQ(params->theremin, expected.theremin);
  EXPECT_EQ(params->head_imu, expected.head_imu);
  EXPECT_EQ(params->chorale, expected.chorale);
  EXPECT_EQ(params->media, expected.media);
  EXPECT_EQ(params->zorl_detector, expected.zorl_detector);
  EXPECT_EQ(params->pad, expected.pad);
  EXPECT_EQ(params->pad_imu_head_control, expected.pad_imu_head_control);
  // Catches a difference in a member of Params that has no line of its own above, such as a
  // section added later.
  EXPECT_EQ(*params, expected);
}

TEST(Load, ConcurrentLoadsShareNothing) {
  ParamDir dir;
  // The unknown [lights] section sends each load through the dropping of entries and the warning
  // too, so those steps also run in parallel.
  const auto path = dir.write(std::string(FULL_FILE) + "\n[lights]\n");
  const auto expected = load(path, true);
  ASSERT_TRUE(expected.has_value()) << expected.error().text();
  std::vector<std::thread> threads;
  // One counter per thread, sized before the first thread starts. The threads write to separate
  // elements of a vector that no longer grows, so they need no lock.
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto params = load(path, true);
        // A failed load counts as a mismatch, and testing it first keeps the dereference from
        // reaching an error.
        if (!params || *params != *expected) ++mismatches[t];
      }
    });
  }
  // The counters may be read only after the joins, which order the threads' writes before the
  // comparison.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace gaitd_params
