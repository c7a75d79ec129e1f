/*
 * Ties each key name to the struct member it fills, as compile-time tuples. SECTIONS maps the
 * top-level tables to members of Params, and one RecordFields specialisation per record type lists
 * that record's keys. Reading refuses keys that are not listed, so a new member cannot be set from
 * the file until it has an entry here. An entry made with key keeps its default when absent,
 * required_key fails the read, and list_key is left out of the output while empty.
 */
#pragma once
// The field lists of every record of the parameter file, in declared order.
// Reading, writing and the list of known keys all come from here.
#include <tuple>

#include "gaitd_params/params.hpp"
#include "sections/record_fields.hpp"

namespace gaitd_params {

// The strings are the spelling used in parameter files. Renaming a member is harmless to those
// files, but changing a string makes the old key unknown: read_strict refuses it, and load ignores
// it with a warning.
template <>
struct RecordFields<Bus> {
  static constexpr std::string_view expecting = "struct Bus";
  static constexpr auto fields = std::make_tuple(
      key("protocol", &Bus::protocol), key("feetech_calibration", &Bus::feetech_calibration),
      key("port", &Bus::port), key("fast_sync_read", &Bus::fast_sync_read));
};

// The list fixes names and members only. The range of hz is tested later, by load; read_strict
// does not test it.
template <>
struct RecordFields<Control> {
  static constexpr std::string_view expecting = "struct Control";
  static constexpr auto fields =
      std::make_tuple(key("hz", &Control::hz), key("cmd_alpha", &Control::cmd_alpha),
                      key("head_alpha", &Control::head_alpha),
                      key("publish_velocity_and_load", &Control::publish_velocity_and_load));
};

// No key is required, so a table giving only stall_periods leaves the other two members at their
// defaults.
template <>
struct RecordFields<UpdateGate> {
  static constexpr std::string_view expecting = "struct UpdateGate";
  static constexpr auto fields =
      std::make_tuple(key("min_achieved_hz", &UpdateGate::min_achieved_hz),
                      key("stall_periods", &UpdateGate::stall_periods),
                      key("max_consecutive_errors", &UpdateGate::max_consecutive_errors));
};

// Read inside a skill's params table and not as a section, so these names are missing from
// known_keys. When load reads a second time without unknown keys it keeps nested tables whole, so
// a misspelt key in here fails the load instead of being ignored.
template <>
struct RecordFields<SkillOverrides> {
  static constexpr std::string_view expecting = "struct SkillOverrides";
  static constexpr auto fields = std::make_tuple(key("action_scale", &SkillOverrides::action_scale),
                                                 key("gain_ratio", &SkillOverrides::gain_ratio));
};

// A skill entry without name or duration fails the read. The path may be left out, because
// model_path then derives the file from the name.
template <>
struct RecordFields<SkillDef> {
  static constexpr std::string_view expecting = "struct SkillDef";
  static constexpr auto fields = std::make_tuple(
      required_key("name", &SkillDef::name), key("path", &SkillDef::path),
      required_key("duration", &SkillDef::duration), key("command", &SkillDef::command),
      key("unwind", &SkillDef::unwind), key("unwind_s", &SkillDef::unwind_s),
      key("chain", &SkillDef::chain), key("params", &SkillDef::params));
};

// The path keys from walk to roulade are the members that SLOT_KEYS points to. That table has its
// own order, which must follow the slot indices, while the order here only sets the order of keys.
// An empty skill list is not written, since its absence reads back the same.
template <>
struct RecordFields<PolicyParams> {
  using P = PolicyParams;
  static constexpr std::string_view expecting = "struct PolicyParams";
  static constexpr auto fields = std::make_tuple(
      key("custom_only", &P::custom_only), key("enabled", &P::enabled), key("mode", &P::mode),
      key("walk", &P::walk), key("stand", &P::stand), key("sitstand", &P::sitstand),
      key("ground_pick", &P::ground_pick), key("kick_left", &P::kick_left),
      key("kick_right", &P::kick_right), key("roulade", &P::roulade),
      key("standing_gain_ratio", &P::standing_gain_ratio), key("gain", &P::gain),
      key("action_scale", &P::action_scale),
      key("standing_action_scale", &P::standing_action_scale),
      key("head_lowpass", &P::head_lowpass), key("legs_lowpass", &P::legs_lowpass),
      key("ground_pick_period", &P::ground_pick_period),
      key("ground_pick_action_scale", &P::ground_pick_action_scale),
      key("ground_pick_gain_ratio", &P::ground_pick_gain_ratio), list_key("skill", &P::skill),
      key("voltage_adapt", &P::voltage_adapt), key("nominal_voltage", &P::nominal_voltage));
};

// described_table adds keys in tuple order, so keeping the limp_fall entries side by side keeps
// them together in the output.
template <>
struct RecordFields<SafetyParams> {
  using S = SafetyParams;
  static constexpr std::string_view expecting = "struct SafetyParams";
  static constexpr auto fields = std::make_tuple(
      key("fall_gravity_z", &S::fall_gravity_z), key("fall_debounce_ms", &S::fall_debounce_ms),
      key("deadman_ms", &S::deadman_ms), key("gain_limp", &S::gain_limp),
      key("battery_empty_shutdown", &S::battery_empty_shutdown), key("limp_fall", &S::limp_fall),
      key("limp_fall_tilt_z", &S::limp_fall_tilt_z),
      key("limp_fall_predict_z", &S::limp_fall_predict_z),
      key("limp_fall_lookahead_ms", &S::limp_fall_lookahead_ms),
      key("limp_fall_debounce_ms", &S::limp_fall_debounce_ms),
      key("limp_fall_still_rate", &S::limp_fall_still_rate),
      key("limp_fall_still_ms", &S::limp_fall_still_ms),
      key("limp_fall_max_ms", &S::limp_fall_max_ms),
      key("limp_fall_pose_ms", &S::limp_fall_pose_ms),
      key("limp_fall_pose_gain", &S::limp_fall_pose_gain));
};

// An unset pet_model is left out when written, so it reads back as unset and pet_model_path still
// picks the stock model. Writing the none value instead would turn the model off.
template <>
struct RecordFields<AudioParams> {
  using A = AudioParams;
  static constexpr std::string_view expecting = "struct AudioParams";
  static constexpr auto fields = std::make_tuple(
      key("enabled", &A::enabled), key("device", &A::device), key("bank", &A::bank),
      key("greet", &A::greet), key("pet_detect", &A::pet_detect), key("pet_model", &A::pet_model),
      key("pet_enter_threshold", &A::pet_enter_threshold),
      key("pet_exit_threshold", &A::pet_exit_threshold));
};

// ThereminParams::hand_settings copies near_m, far_m, min_zones, statuses and hold_ms one by one,
// so a new key meant for the hand tracker needs a line there as well.
template <>
struct RecordFields<ThereminParams> {
  using T = ThereminParams;
  static constexpr std::string_view expecting = "struct ThereminParams";
  static constexpr auto fields = std::make_tuple(
      key("enabled", &T::enabled), key("socket", &T::socket), key("near_m", &T::near_m),
      key("far_m", &T::far_m), key("min_zones", &T::min_zones), key("statuses", &T::statuses),
      key("hold_ms", &T::hold_ms));
};

// Even a single key has to be in a tuple, because the readers and writers unpack fields with
// std::apply.
template <>
struct RecordFields<HeadImuParams> {
  static constexpr std::string_view expecting = "struct HeadImuParams";
  static constexpr auto fields = std::make_tuple(key("enabled", &HeadImuParams::enabled));
};

template <>
struct RecordFields<ChoraleParams> {
  static constexpr std::string_view expecting = "struct ChoraleParams";
  static constexpr auto fields = std::make_tuple(key("accept", &ChoraleParams::accept));
};

// The six numbers are required together, so a table with width and height but no fx fails the
// read. Only distortion may be absent, and it is not written while empty.
template <>
struct RecordFields<CameraIntrinsics> {
  using C = CameraIntrinsics;
  static constexpr std::string_view expecting = "struct CameraIntrinsics";
  static constexpr auto fields = std::make_tuple(
      required_key("width", &C::width), required_key("height", &C::height),
      required_key("fx", &C::fx), required_key("fy", &C::fy), required_key("cx", &C::cx),
      required_key("cy", &C::cy), list_key("distortion", &C::distortion));
};

// An unset bitrate is legal, and the range test in load applies only when one is given. The known
// name for the camera table is media.intrinsics alone; its inner keys are checked only when the
// table is read.
template <>
struct RecordFields<MediaParams> {
  using M = MediaParams;
  static constexpr std::string_view expecting = "struct MediaParams";
  static constexpr auto fields = std::make_tuple(
      key("source", &M::source), key("quality", &M::quality), key("bitrate", &M::bitrate),
      key("congestion_control", &M::congestion_control), key("intrinsics", &M::intrinsics));
};

// This hz is separate from control.hz, and the loader's range test does not cover it.
template <>
struct RecordFields<ZorlDetectorParams> {
  using Z = ZorlDetectorParams;
  static constexpr std::string_view expecting = "struct ZorlDetectorParams";
  static constexpr auto fields =
      std::make_tuple(key("enabled", &Z::enabled), key("model", &Z::model), key("hz", &Z::hz),
                      key("threshold", &Z::threshold));
};

// These names double as button names: skill_for_button compares against them and button_names_text
// prints them. Changing one changes the file key and the accepted button name together.
template <>
struct RecordFields<PadParams> {
  static constexpr std::string_view expecting = "struct PadParams";
  static constexpr auto fields =
      std::make_tuple(key("a", &PadParams::a), key("x", &PadParams::x), key("lb", &PadParams::lb),
                      key("rb", &PadParams::rb), key("dpad_down", &PadParams::dpad_down));
};

// The section prefix comes from SECTIONS, so the full name of the second key is
// pad_imu_head_control.gain.
template <>
struct RecordFields<PadImuHeadControlParams> {
  static constexpr std::string_view expecting = "struct PadImuHeadControlParams";
  static constexpr auto fields = std::make_tuple(key("enabled", &PadImuHeadControlParams::enabled),
                                                 key("gain", &PadImuHeadControlParams::gain));
};

// The thirteen sections under their first names, in file order.
inline constexpr auto SECTIONS =
    std::make_tuple(key("bus", &Params::bus), key("control", &Params::control),
                    key("update_gate", &Params::update_gate), key("policy", &Params::policy),
                    key("safety", &Params::safety), key("audio", &Params::audio),
                    key("theremin", &Params::theremin), key("head_imu", &Params::head_imu),
                    key("chorale", &Params::chorale), key("media", &Params::media),
                    key("zorl_detector", &Params::zorl_detector), key("pad", &Params::pad),
                    key("pad_imu_head_control", &Params::pad_imu_head_control));

}  // namespace gaitd_params
