/*
 * Builds the bus part of a robot snapshot in two forms. control_status returns JSON made by
 * merging the slower-changing description from bus_metadata with the live state from control_json,
 * while write_control_status streams just the live state as a "bus" member. The flag and scale
 * lists are shared through visitors, but the rest is written out once per form and must be kept in
 * step by hand. Callers check has_bus_status first, because the builders dereference the optional
 * control and native bus without testing them.
 */
#include "gaitd/telemetry/control_status.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/bus_blocks.hpp"
#include "gaitd/telemetry/control_blocks.hpp"
#include "member_forms.hpp"

namespace gaitd::raw_stream {
namespace {

namespace feetech = zorl_control::feetech;
using telemetry::forms::to_json;

const feetech::NativeBusMetadata& description(const feetech::FeetechSnapshot& bus) {
  // Static because a reference to it is returned and must outlive the call. Without metadata,
  // callers read default values and need no branch of their own.
  static const feetech::NativeBusMetadata kNone;
  return bus.metadata ? *bus.metadata : kNone;
}

std::string_view read_recovery(const LoopStatus& loop) {
  // The view points into the loop status, or at a literal when there is no sample word, so it is
  // valid just as long as the snapshot is.
  return loop.sample_word ? std::string_view(*loop.sample_word) : std::string_view("fresh");
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  // No text is copied; the result refers to the string inside the argument, so the argument must
  // outlive it and a temporary would leave it dangling.
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Members 2 to 7 and 9 of the control status, the same in both forms.
template <class Visit>
void each_flag(const ControlStatus& c, Visit&& visit) {
  // A line added here reaches both forms, since control_json and write_control_status each pass
  // their own visitor.
  visit("startup_pose_ready", c.startup_pose_ready);
  visit("last_cycle_error", c.last_cycle_error);
  visit("cycle", c.cycle);
  visit("fresh_sample", c.fresh_sample);
  visit("all_joints_fresh", c.all_joints_fresh);
  visit("partial_sample", c.partial_sample);
}

// Members 12 to 22.
template <class Visit>
void each_scale(const ControlStatus& c, Visit&& visit) {
  visit("policy_enabled", c.policy_enabled);
  visit("home_recovery", c.home_recovery);
  visit("walk_action_scale", c.walk_action_scale);
  visit("walking_action_scale", c.walking_action_scale);
  visit("hold_action_scale", c.hold_action_scale);
  // These two keys also occur inside active_target_filters. They do not clash, because that block
  // is a nested object and these sit one level above it.
  visit("head_lowpass", c.head_lowpass);
  visit("legs_lowpass", c.legs_lowpass);
  visit("action_scale", c.action_scale);
  visit("voltage_scale_mult", c.voltage_scale_mult);
  visit("voltage_adapt", c.voltage_adapt);
  visit("nominal_voltage", c.nominal_voltage);
}

// Live half of the "native" object. write_control_status lists the same members by hand in its own
// "native" block, so a member added or renamed here needs the same change there.
json::Value native_json(const feetech::FeetechSnapshot& b) {
  json::Object native{
      {"torque_enabled", b.torque_enabled},
      {"torque_state_confirmed",
       b.torque_state_confirmed ? json::Value(*b.torque_state_confirmed) : json::Value()},
      {"gain_mode", b.gain_mode},
      {"sample_age_ms", to_json(b.sample_age_ms)},
      {"imu_ready", b.imu_ready},
      {"imu_sequence", to_json(b.imu_sequence)},
      {"imu_age_ms", to_json(b.imu_age_ms)},
      {"imu_age_upper_bound_ms", to_json(b.imu_age_upper_bound_ms)},
      {"imu_status", to_json(b.imu_status)},
      {"command_clamps_total", b.command_clamps_total},
      {"partial_samples_total", b.partial_samples_total},
      {"all_joints_fresh", b.all_joints_fresh},
      {"sync", feetech_read_only::to_value(b.sync)}};
  telemetry::insert_servo_ids(native, "stale_joint_ids", b.stale_joint_ids);
  telemetry::insert_servo_ids(native, "held_joint_ids", b.held_joint_ids);
  // The rows combine live joint data with the joint descriptions from the metadata; with no
  // metadata the descriptions come from the default-constructed object.
  telemetry::insert_joint_rows(native, b.joints, description(b).joints);
  telemetry::insert_read_counters(native, b.telemetry);
  telemetry::insert_temporary_gains(native, b.temporary_gains_applied, b.restore_pending);
  return native;
}

json::Value control_json(const LoopStatus& loop) {
  // Requires loop.control, and loop.native_bus further down, to be set; neither is tested here.
  const ControlStatus& c = *loop.control;
  json::Object out;
  // Values go through to_json so that one generic lambda can serve each_flag, each_scale and the
  // single members, whatever their types.
  const auto insert = [&](std::string_view key, const auto& value) {
    out.insert_or_assign(std::string(key), to_json(value));
  };
  out.insert_or_assign("device_communication", feetech_read_only::to_value(c.device_communication));
  each_flag(c, insert);
  insert("read_recovery", read_recovery(loop));
  insert("homed", c.homed);
  telemetry::insert_home_start_guard(out, c.home_start_guard);
  telemetry::insert_last_enable_refusal(out, view(c.last_enable_refusal));
  each_scale(c, insert);
  insert("active_action_scale", c.active_action_scale);
  telemetry::insert_active_target_filters(out, c.active_target_filters);
  insert("scale_use", telemetry::name(c.scale_use));
  telemetry::insert_model_action_scales(out, c.model_action_scales);
  // bus_metadata also produces a "native" object. The shared key is intended: merge_json joins the
  // two objects member by member.
  out.insert_or_assign("native", native_json(*loop.native_bus));
  return out;
}

}  // namespace

// Precondition for control_status and write_control_status: both read the control state and the
// native bus, so having one of them is not enough.
bool has_bus_status(const RobotSnapshot& snapshot) {
  return snapshot.loop.control.has_value() && snapshot.loop.native_bus.has_value();
}

// Needs loop.native_bus but not loop.control. A missing bus description is tolerated, because
// description() then supplies defaults.
json::Value bus_metadata(const RobotSnapshot& snapshot) {
  const LoopStatus& loop = snapshot.loop;
  const feetech::FeetechSnapshot& bus = *loop.native_bus;
  const feetech::NativeBusMetadata& d = description(bus);

  json::Object native{{"backend", d.backend},
                      {"read_timing_revision", d.read_timing_revision},
                      {"motion_enabled", d.motion_enabled},
                      {"calibration_complete", d.calibration_complete},
                      {"imu_mount_verified", d.imu_mount_verified},
                      {"velocity_source", d.velocity_source},
                      {"velocity_rad_s_per_count", to_json(d.velocity_rad_s_per_count)},
                      {"current_available", d.current_available}};
  telemetry::insert_calibration_joints(native, d.joints);

  // The profile's temporary-gain flags belong to the control status, not here.
  const auto& p = bus.zo1910;
  json::Object profile{{"profile", p.profile},
                       {"goal_address", p.goal_address},
                       {"goal_length", p.goal_length},
                       {"goal_speed_raw", p.goal_speed_raw},
                       {"acceleration_policy", p.acceleration_policy},
                       {"model_source", MODEL_SOURCE},
                       {"skills", json::Object{{"getup", loop.skill_getup}, {"pick", loop.skill_pick}}}};
  // Missing registers become an empty span, so the insert call runs in both cases and decides
  // itself how to show an empty list.
  telemetry::insert_registers_before_arm(
      profile, p.registers_before_arm ? std::span(*p.registers_before_arm)
                                      : std::span<const zorl_control::zo1910::RegistersBeforeArm>());
  // Moved, so profile must not be read after this line; native is moved in the same way into the
  // returned object.
  native.insert_or_assign("zo1910", std::move(profile));

  return json::Object{{"build", BUILD_ID},
                      {"mode", "motion"},
                      {"port", loop.port},
                      {"phase", "control"},
                      {"joint_recovery", JOINT_RECOVERY},
                      {"loaded_models", loop.loaded_models ? *loop.loaded_models : json::Value()},
                      {"active_model", loop.active_model ? *loop.active_model : json::Value()},
                      {"torque_off_pending", false},
                      {"stability_revision", STABILITY_REVISION},
                      {"native", std::move(native)}};
}

json::Value control_status(const RobotSnapshot& snapshot) {
  json::Value merged = bus_metadata(snapshot);
  // Order matters: the control state is merged second, so its value wins where both sides hold a
  // plain value under one key. In "native", which both supply as an object, "backend" from the
  // metadata ends up beside "torque_enabled" from the control state.
  merge_json(merged, control_json(snapshot.loop));
  return merged;
}

// Emits the live members in the same sequence as control_json, nested under "bus". The fields from
// bus_metadata, such as build, port and active_model, are not part of this form.
void write_control_status(raw_codec::ObjectWriter& record, const RobotSnapshot& snapshot) {
  const LoopStatus& loop = snapshot.loop;
  const ControlStatus& c = *loop.control;
  const feetech::FeetechSnapshot& b = *loop.native_bus;
  record.member("bus").object([&](raw_codec::ObjectWriter& o) {
    const auto put = [&](std::string_view key, const auto& value) {
      telemetry::forms::put_raw(o.member(key), value);
    };
    telemetry::write_device_communication(o, c.device_communication);
    each_flag(c, put);
    telemetry::write_read_recovery(o, read_recovery(loop));
    put("homed", c.homed);
    telemetry::write_home_start_guard(o, c.home_start_guard);
    telemetry::write_last_enable_refusal(o, view(c.last_enable_refusal));
    each_scale(c, put);
    telemetry::write_active_action_scale(o, c.active_action_scale);
    telemetry::write_active_target_filters(o, c.active_target_filters);
    telemetry::write_scale_use(o, c.scale_use);
    telemetry::write_model_action_scales(o, c.model_action_scales);
    o.member("native").object([&](raw_codec::ObjectWriter& n) {
      n.member("torque_enabled").boolean(b.torque_enabled);
      // Three states are kept apart: true, false, and null for not known. The key is written in
      // each case, matching native_json.
      if (b.torque_state_confirmed) {
        n.member("torque_state_confirmed").boolean(*b.torque_state_confirmed);
      } else {
        n.member("torque_state_confirmed").null();
      }
      n.member("gain_mode").text(b.gain_mode);
      n.member("sample_age_ms").optional_unsigned(b.sample_age_ms);
      n.member("imu_ready").boolean(b.imu_ready);
      n.member("imu_sequence").optional_unsigned(b.imu_sequence);
      n.member("imu_age_ms").optional_unsigned(b.imu_age_ms);
      n.member("imu_age_upper_bound_ms").optional_unsigned(b.imu_age_upper_bound_ms);
      n.member("imu_status").optional_unsigned(b.imu_status);
      n.member("command_clamps_total").unsigned_int(b.command_clamps_total);
      n.member("partial_samples_total").unsigned_int(b.partial_samples_total);
      n.member("all_joints_fresh").boolean(b.all_joints_fresh);
      telemetry::write_servo_ids(n, "stale_joint_ids", b.stale_joint_ids);
      telemetry::write_servo_ids(n, "held_joint_ids", b.held_joint_ids);
      telemetry::write_joint_rows(n, b.joints, description(b).joints);
      telemetry::write_read_trace(n, "sync", b.sync);
      telemetry::write_read_counters(n, b.telemetry);
      telemetry::write_temporary_gains(n, b.temporary_gains_applied, b.restore_pending);
    });
  });
}

// Deep merge that consumes source. Merging {"b":{"y":2},"c":3} into {"a":1,"b":{"x":1}} gives
// {"a":1,"b":{"x":1,"y":2},"c":3}.
void merge_json(json::Value& target, json::Value source) {
  auto* into = target.if_object();
  auto* from = source.if_object();
  // Unless both sides are objects, source replaces target whole. Arrays are therefore not joined,
  // and a null in source overwrites an existing value.
  if (!into || !from) {
    target = std::move(source);
    return;
  }
  for (auto& [key, value] : *from) {
    if (auto* existing = into->find(key)) {
      // Recursing instead of assigning is what preserves the target's nested members that source
      // does not mention.
      merge_json(*existing, std::move(value));
    } else {
      into->insert_or_assign(key, std::move(value));
    }
  }
}

}  // namespace gaitd::raw_stream
