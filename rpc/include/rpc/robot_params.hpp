/*
 * Gives the JSON params of robot calls a typed form, with one `members()` tuple per record that
 * drives both reading and writing. The struct member holds the type and the default; its `field`
 * entry holds the JSON name and the rules for absence and writing, so a member without an entry
 * stays out of the JSON. `SoundTag`, being an enum without such a list, brings its own `to_value`
 * and reader. `HeadParams` and `SkillParams` are also parts of reply records, so a change to them
 * alters replies as well as requests.
 */
#pragma once
// The params records of the robot's own methods (hello, robot.*, pad.bind,
// the two stream subscriptions), read with `records::read<R>` or
// `rpc::read_params<R>` (method.hpp) and written with `rpc::to_value`.
//
// Each record's initial member values are its defaults; members marked
// `Missing::refused` must be given. Closed records refuse undeclared members,
// `SetModeParams` skips them. Numbers are refused in the words f64, u32, u8.
// Plain data; any thread.
#include <rpc/field_list.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rpc {

// The sounds, numbered in this order.
enum class SoundTag : std::uint8_t { alarm, greet, inquire, peck, chirp, coo, wheee };

std::string_view name(SoundTag tag);
json::Value to_value(SoundTag tag);

struct HelloParams {
  std::uint32_t api_version = 0;

  RPC_RECORD(HelloParams, kClosed);
  // Order matters here: a record given as a JSON array is matched by position, so new entries
  // belong at the end.
  static constexpr auto members() {
    return std::tuple{field("api_version", &HelloParams::api_version, Missing::refused)};
  }
};

struct SubscribeParams {
  // Unset stays distinct from 0, so whoever serves the subscription can tell "no rate asked" from
  // a number.
  std::optional<std::uint32_t> hz;

  RPC_RECORD(SubscribeParams, kClosed);
  static constexpr auto members() { return std::tuple{field("hz", &SubscribeParams::hz)}; }
};

// Read by the connection server itself; absent params count as {}.
struct RawSubscribeParams {
  RPC_RECORD(RawSubscribeParams, kClosed);
  // An empty list in a closed record: {} reads, while {"hz": 50} is refused.
  static constexpr auto members() { return std::tuple{}; }
};

struct EnableParams {
  bool on = false;
  bool toggle = false;

  RPC_RECORD(EnableParams, kClosed);
  static constexpr auto members() {
    // `on` is required even for a toggle: {"toggle": true} alone is refused, {"on": false,
    // "toggle": true} reads.
    return std::tuple{field("on", &EnableParams::on, Missing::refused),
                      field("toggle", &EnableParams::toggle)};
  }
};

struct MoveParams {
  double vx = 0;
  double vy = 0;
  double vyaw = 0;

  RPC_RECORD(MoveParams, kClosed);
  static constexpr auto members() {
    // An absent axis reads as 0, not as "unchanged": {"vx": 0.2} gives vx 0.2, vy 0, vyaw 0. No
    // range is checked at this level.
    return std::tuple{field("vx", &MoveParams::vx), field("vy", &MoveParams::vy),
                      field("vyaw", &MoveParams::vyaw)};
  }
};

// Same angle order as `RobotState::head`. `LookResult` carries this record too, and because it is
// closed, a client that lacks a newly added member refuses the whole look reply.
struct HeadParams {
  double neck_pitch = 0;
  double head_pitch = 0;
  double head_yaw = 0;
  double head_roll = 0;

  RPC_RECORD(HeadParams, kClosed);
  static constexpr auto members() {
    return std::tuple{
        field("neck_pitch", &HeadParams::neck_pitch), field("head_pitch", &HeadParams::head_pitch),
        field("head_yaw", &HeadParams::head_yaw), field("head_roll", &HeadParams::head_roll)};
  }
};

struct LookParams {
  double x = 0;
  double y = 0;
  double z = 0;
  double neck_pitch = 0;

  RPC_RECORD(LookParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("x", &LookParams::x), field("y", &LookParams::y),
                      field("z", &LookParams::z), field("neck_pitch", &LookParams::neck_pitch)};
  }
};

struct PoseParams {
  double z = 0;
  double roll = 0;
  double pitch = 0;
  // The one default here that is not zero: {} reads as an active pose with z, roll and pitch 0, so
  // switching off takes an explicit {"active": false}.
  bool active = true;

  RPC_RECORD(PoseParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("z", &PoseParams::z), field("roll", &PoseParams::roll),
                      field("pitch", &PoseParams::pitch), field("active", &PoseParams::active)};
  }
};

struct MouthParams {
  double open = 0;

  RPC_RECORD(MouthParams, kClosed);
  static constexpr auto members() { return std::tuple{field("open", &MouthParams::open)}; }
};

struct SoundParams {
  // The initial value is no fallback, since a missing `tag` is refused.
  SoundTag tag = SoundTag::alarm;
  // Three states: absent, false and true. Absent is written as no key at all, so it survives a
  // round trip.
  std::optional<bool> hold;

  RPC_RECORD(SoundParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("tag", &SoundParams::tag, Missing::refused),
                      field("hold", &SoundParams::hold, Missing::defaulted, Written::when_present)};
  }
};

struct ThereminParams {
  bool active = false;

  RPC_RECORD(ThereminParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("active", &ThereminParams::active, Missing::refused)};
  }
};

struct SetModeParams {
  // Not marked as required, so {} reads successfully and leaves an empty string for the caller to
  // deal with.
  std::string mode;

  RPC_RECORD(SetModeParams, kOpen);
  static constexpr auto members() { return std::tuple{field("mode", &SetModeParams::mode)}; }
};

struct LoadPolicyParams {
  // Both members are optional, so {} reads; an unset one differs from an empty string.
  std::optional<std::string> slot;
  std::optional<std::string> path;

  RPC_RECORD(LoadPolicyParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("slot", &LoadPolicyParams::slot),
                      field("path", &LoadPolicyParams::path)};
  }
};

struct RebootMotorsParams {
  // Elements are u8, so 255 reads and 256 is refused. An absent list and [] both end up empty and
  // cannot be told apart afterwards.
  std::vector<std::uint8_t> ids;

  RPC_RECORD(RebootMotorsParams, kClosed);
  static constexpr auto members() { return std::tuple{field("ids", &RebootMotorsParams::ids)}; }
};

struct DoParams {
  std::string skill;

  RPC_RECORD(DoParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("skill", &DoParams::skill, Missing::refused)};
  }
};

struct PadBindParams {
  std::string button;
  // Left out of the JSON when unset, so a binding without a skill is written with `button` alone.
  std::optional<std::string> skill;

  RPC_RECORD(PadBindParams, kClosed);
  static constexpr auto members() {
    return std::tuple{
        field("button", &PadBindParams::button, Missing::refused),
        field("skill", &PadBindParams::skill, Missing::defaulted, Written::when_present)};
  }
};

// One skill entry of the parameter file, flattened; `overridden` marks an
// entry that replaces a built-in skill.
struct SkillParams {
  // Not required by the reader: an entry without a name reads with an empty one.
  std::string name;
  std::optional<std::string> path;
  std::optional<double> duration;
  // Exactly three numbers when given, as the array type fixes the length.
  std::optional<std::array<double, 3>> command;
  std::optional<std::array<double, 3>> unwind;
  std::optional<double> unwind_s;
  std::optional<bool> chain;
  std::optional<double> action_scale;
  std::optional<double> gain_ratio;
  bool overridden = false;

  RPC_RECORD(SkillParams, kClosed);
  static constexpr auto members() {
    // `Written` comes after `Missing` in `field`, so the default has to be spelled out to reach
    // it; these two names keep the list short.
    constexpr auto d = Missing::defaulted;
    constexpr auto present = Written::when_present;
    // `name` is always written, the others only when set: a skill with name "hop" and duration 1.5
    // gives just those two keys. `overridden` is dropped when false and reads back as false by its
    // default.
    return std::tuple{field("name", &SkillParams::name),
                      field("path", &SkillParams::path, d, present),
                      field("duration", &SkillParams::duration, d, present),
                      field("command", &SkillParams::command, d, present),
                      field("unwind", &SkillParams::unwind, d, present),
                      field("unwind_s", &SkillParams::unwind_s, d, present),
                      field("chain", &SkillParams::chain, d, present),
                      field("action_scale", &SkillParams::action_scale, d, present),
                      field("gain_ratio", &SkillParams::gain_ratio, d, present),
                      field("overridden", &SkillParams::overridden, d, Written::when_true)};
  }
};

struct SkillNameParams {
  std::string name;

  RPC_RECORD(SkillNameParams, kClosed);
  static constexpr auto members() {
    return std::tuple{field("name", &SkillNameParams::name, Missing::refused)};
  }
};

}  // namespace rpc

// A tag's name, or a map of one tag name to null; "string or map" otherwise.
template <>
struct records::ValueReader<rpc::SoundTag> {
  // Both "peck" and {"peck": null} give `SoundTag::peck`. The specialization must be declared
  // before anything reads a `SoundParams`, so it stays in this header beside the enum.
  static records::Outcome read(const records::Node& node, rpc::SoundTag& out);
};
