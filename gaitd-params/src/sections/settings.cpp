/*
 * Holds the catalogue of editable settings as one constant table, plus a lookup by dotted key. A
 * row's kind selects how Setting::read_text parses an operator's text, so changing a kind changes
 * what input is accepted. Rows of kind Choice also carry the texts allowed for them, taken from
 * EnumTexts so that the list is not repeated here. The table is constinit, which means it is ready
 * before any dynamic initialisation runs and can be searched from other static initialisers. Its
 * length is fixed by REGISTRY_SIZE, so adding or removing a row means changing that constant as
 * well: surplus rows do not compile, while missing ones leave value-initialised entries at the
 * end.
 */
#include "gaitd_params/settings.hpp"

#include "gaitd_params/enum_texts.hpp"

namespace gaitd_params::edit {
namespace {

// What a per-robot calibration writes under [media.intrinsics].
constexpr std::string_view INTRINSICS_NOTE =
    "width = 1280\nheight = 720\nfx = 1809.5\nfy = 1809.5\ncx = 640.0\ncy = 360.0";

}  // namespace

// clang-format off
constinit const std::array<Setting, REGISTRY_SIZE> REGISTRY{{
    {.key = "bus.protocol", .kind = SettingKind::Choice, .help = "Native servo protocol", .choices = EnumTexts<BusProtocol>::texts},
    {.key = "bus.feetech_calibration", .kind = SettingKind::OptionalPath, .help = "Mounted Feetech calibration"},
    {.key = "bus.port", .kind = SettingKind::Text, .help = "Dynamixel serial port device"},
    {.key = "bus.fast_sync_read", .kind = SettingKind::Bool, .help = "Read the bus with fast sync read — needs XL330 firmware v46+"},
    {.key = "control.hz", .kind = SettingKind::Unsigned, .help = "Control loop rate"},
    {.key = "control.cmd_alpha", .kind = SettingKind::Real, .help = "EMA smoothing on stick twist, 1.0 = pass-through"},
    {.key = "control.head_alpha", .kind = SettingKind::Real, .help = "EMA smoothing on head targets, 1.0 = pass-through"},
    {.key = "control.publish_velocity_and_load", .kind = SettingKind::Bool, .help = "Put measured joint velocity and load on the state stream"},
    {.key = "update_gate.min_achieved_hz", .kind = SettingKind::Real, .help = "Loop rate below which an update is refused as unhealthy"},
    {.key = "update_gate.stall_periods", .kind = SettingKind::Unsigned, .help = "Periods with no tick at all before the loop counts as wedged"},
    {.key = "update_gate.max_consecutive_errors", .kind = SettingKind::Unsigned, .help = "Consecutive bus read failures before reporting unhealthy"},
    {.key = "policy.custom_only", .kind = SettingKind::Bool, .help = "Require deployment contracts; disable stock fallback"},
    {.key = "policy.enabled", .kind = SettingKind::Bool, .help = "Load policies at all — off holds the pose and stays healthy (bench)", .featured = true},
    {.key = "policy.mode", .kind = SettingKind::Choice, .help = "Legs or the roller: picks policies and tuning. Held DPad-Up switches it live; this is the mode a reboot comes back in", .featured = true, .choices = EnumTexts<Mode>::texts},
    {.key = "policy.skill", .kind = SettingKind::SkillTable, .help = "One-shot skills, in priority order — add and remove with `gaitctl policy`"},
    {.key = "policy.walk", .kind = SettingKind::OptionalPath, .help = "Walking policy; unset = this robot's own"},
    {.key = "policy.stand", .kind = SettingKind::OptionalPath, .help = "Standing policy; unset = this robot's own"},
    {.key = "policy.sitstand", .kind = SettingKind::OptionalPath, .help = "Sit/stand policy; sit toggle and shutdown sit need it"},
    {.key = "policy.ground_pick", .kind = SettingKind::OptionalPath, .help = "Ground-pick policy (roller: the crouch)"},
    {.key = "policy.kick_left", .kind = SettingKind::OptionalPath, .help = "Left-kick policy"},
    {.key = "policy.kick_right", .kind = SettingKind::OptionalPath, .help = "Right-kick policy"},
    {.key = "policy.roulade", .kind = SettingKind::OptionalPath, .help = "Forward-roll policy"},
    {.key = "policy.action_scale", .kind = SettingKind::OptionalReal, .help = "Policy output to joint offset; unset resolves per mode"},
    {.key = "policy.standing_action_scale", .kind = SettingKind::Real, .help = "Action scale while standing"},
    {.key = "policy.standing_gain_ratio", .kind = SettingKind::Real, .help = "Standing runs at this fraction of gain"},
    {.key = "policy.gain", .kind = SettingKind::Unsigned, .help = "Servo position P gain while running"},
    {.key = "policy.head_lowpass", .kind = SettingKind::OptionalReal, .help = "Low-pass on head targets; must match training (0.5)"},
    {.key = "policy.legs_lowpass", .kind = SettingKind::OptionalReal, .help = "Low-pass on leg targets; walking default 0.7"},
    {.key = "policy.ground_pick_period", .kind = SettingKind::OptionalReal, .help = "One ground-pick cycle, seconds; unset resolves per mode"},
    {.key = "policy.ground_pick_action_scale", .kind = SettingKind::OptionalReal, .help = "Action scale during the ground pick; unset resolves per mode"},
    {.key = "policy.ground_pick_gain_ratio", .kind = SettingKind::Real, .help = "Gain multiplier during the ground pick"},
    {.key = "policy.voltage_adapt", .kind = SettingKind::Bool, .help = "Scale actions with battery voltage (nominal/measured)", .featured = true},
    {.key = "policy.nominal_voltage", .kind = SettingKind::Real, .help = "Reference voltage the gains were identified at"},
    {.key = "safety.fall_gravity_z", .kind = SettingKind::Real, .help = "Projected-gravity z above which the robot counts as fallen"},
    {.key = "safety.fall_debounce_ms", .kind = SettingKind::Unsigned, .help = "How long past the threshold before the fall verdict holds"},
    {.key = "safety.deadman_ms", .kind = SettingKind::Unsigned, .help = "Intent age past which velocity is zeroed"},
    {.key = "safety.gain_limp", .kind = SettingKind::Unsigned, .help = "The gain limp-fall yields at"},
    {.key = "safety.battery_empty_shutdown", .kind = SettingKind::Bool, .help = "Sit and power off when the battery EMA reaches empty", .featured = true},
    {.key = "safety.limp_fall", .kind = SettingKind::Bool, .help = "Go limp while falling, land soft, pose back, hand to standing", .featured = true},
    {.key = "safety.limp_fall_tilt_z", .kind = SettingKind::Real, .help = "Tilt the robot must already be past before a prediction counts"},
    {.key = "safety.limp_fall_predict_z", .kind = SettingKind::Real, .help = "Where the extrapolated tilt must reach to count as falling"},
    {.key = "safety.limp_fall_lookahead_ms", .kind = SettingKind::Unsigned, .help = "How far ahead the tilt rate is extrapolated"},
    {.key = "safety.limp_fall_debounce_ms", .kind = SettingKind::Unsigned, .help = "How long the fall verdict holds before the gains drop"},
    {.key = "safety.limp_fall_still_rate", .kind = SettingKind::Real, .help = "Angular rate below which the robot counts as landed, rad/s"},
    {.key = "safety.limp_fall_still_ms", .kind = SettingKind::Unsigned, .help = "How long it must stay that still before the limp ends"},
    {.key = "safety.limp_fall_max_ms", .kind = SettingKind::Unsigned, .help = "Hard cap on the limp, however the landing reads"},
    {.key = "safety.limp_fall_pose_ms", .kind = SettingKind::Unsigned, .help = "Ramp back to the standing pose, once landed"},
    {.key = "safety.limp_fall_pose_gain", .kind = SettingKind::Unsigned, .help = "Gain for that ramp — softened standing, not limp"},
    {.key = "zorl_detector.enabled", .kind = SettingKind::Bool, .help = "Look for other zorls in the camera (visord runs it; needs a restart)", .featured = true},
    {.key = "zorl_detector.model", .kind = SettingKind::OptionalPath, .help = "Model to run; unset = the release's, .rknn on the NPU before .onnx on the CPU"},
    {.key = "zorl_detector.hz", .kind = SettingKind::Real, .help = "Looks per second. 2 is a thermal limit, not a preference — flat out cooks the board"},
    {.key = "zorl_detector.threshold", .kind = SettingKind::Real, .help = "Confidence a detection needs, on this model's own scale (int8 scores are not 0..1)"},
    {.key = "chorale.accept", .kind = SettingKind::Bool, .help = "Sing with nearby zorls — off means silent AND invisible on the air", .featured = true},
    {.key = "theremin.enabled", .kind = SettingKind::Bool, .help = "The ToF theremin may be picked up at all — off by default (robot.theremin starts it)", .featured = true},
    {.key = "theremin.socket", .kind = SettingKind::Text, .help = "rangerd's depth stream"},
    {.key = "theremin.near_m", .kind = SettingKind::Real, .help = "Nearest playable range, metres"},
    {.key = "theremin.far_m", .kind = SettingKind::Real, .help = "Farthest playable range, metres"},
    {.key = "theremin.min_zones", .kind = SettingKind::Unsigned, .help = "Fewest zones that make a hand"},
    {.key = "theremin.statuses", .kind = SettingKind::NumberList, .help = "ToF status bytes believed — this list decides how far the instrument reaches"},
    {.key = "theremin.hold_ms", .kind = SettingKind::Unsigned, .help = "How long a note rides over a sensor dropout, milliseconds"},
    {.key = "head_imu.enabled", .kind = SettingKind::Bool, .help = "Read the head IMU (BMI088) at all — off by default; ~4% of a core when on", .featured = true},
    {.key = "audio.enabled", .kind = SettingKind::Bool, .help = "The voice and the microphone; off walks identically and stays quiet", .featured = true},
    {.key = "audio.device", .kind = SettingKind::Text, .help = "ALSA playback device"},
    {.key = "audio.bank", .kind = SettingKind::Text, .help = "Voice bank directory"},
    {.key = "audio.greet", .kind = SettingKind::Bool, .help = "Quack once at startup — the audible \"gaitd is running\"", .featured = true},
    {.key = "audio.pet_detect", .kind = SettingKind::OptionalBool, .help = "Coo when petted; unset means off — an opt-in", .featured = true},
    {.key = "audio.pet_model", .kind = SettingKind::OptionalPath, .help = "Petting classifier; unset = the release's copy"},
    {.key = "audio.pet_enter_threshold", .kind = SettingKind::Real, .help = "Petting starts above this probability"},
    {.key = "audio.pet_exit_threshold", .kind = SettingKind::Real, .help = "…and ends below this one (hysteresis)"},
    {.key = "media.source", .kind = SettingKind::Choice, .help = "Where video comes from: the head camera, or a cheap test pattern for a board without one", .featured = true, .choices = EnumTexts<MediaSource>::texts},
    {.key = "media.quality", .kind = SettingKind::Choice, .help = "Video frame size and rate; 720p30 is the rung visord was measured at", .featured = true, .choices = EnumTexts<Quality>::texts},
    {.key = "media.bitrate", .kind = SettingKind::OptionalUnsigned, .help = "Starting video bitrate, bits/s — unset follows the quality"},
    {.key = "media.intrinsics", .kind = SettingKind::Note, .help = "This robot's own camera calibration — a per-robot solve writes it; absent, visord publishes the family's", .note = INTRINSICS_NOTE},
    {.key = "media.congestion_control", .kind = SettingKind::Choice, .help = "Adapt the send rate to the link — disabled costs adaptivity and saves a core's worth", .choices = EnumTexts<CongestionControl>::texts},
    {.key = "pad.a", .kind = SettingKind::Text, .help = "Skill on the A button — `gaitctl policy list` names what this robot has", .featured = true},
    {.key = "pad.x", .kind = SettingKind::Text, .help = "Skill on the X button", .featured = true},
    {.key = "pad.lb", .kind = SettingKind::Text, .help = "Skill on the left bumper", .featured = true},
    {.key = "pad.rb", .kind = SettingKind::Text, .help = "Skill on the right bumper", .featured = true},
    {.key = "pad.dpad_down", .kind = SettingKind::Text, .help = "Skill on D-pad down", .featured = true},
    {.key = "pad_imu_head_control.enabled", .kind = SettingKind::Bool, .help = "Y poses the head from the pad's own IMU (Pro Controller) — sticks keep driving; Y again holds, again re-centres", .featured = true},
    {.key = "pad_imu_head_control.gain", .kind = SettingKind::Real, .help = "Head radians per pad radian — 1 follows the pad exactly, more amplifies the wrist"},
}};
// clang-format on

const Setting* find_setting(std::string_view key) {
  // Iterates by reference because the address of the element is returned; with a copy, the pointer
  // would dangle. The scan runs in table order, so if a key were listed twice the first row would
  // win.
  for (const Setting& setting : REGISTRY) {
    // The whole dotted key has to match, case included: "policy.mode" finds its row, while
    // "policy" or "Policy.mode" does not. The pointer refers into REGISTRY and stays valid for as
    // long as the program's static data does.
    if (setting.key == key) return &setting;
  }
  // An unknown key is an ordinary outcome and not an error here, so callers must test for null
  // before using the result.
  return nullptr;
}

}  // namespace gaitd_params::edit
