#pragma once
// The gamepad daemon's input tap: after `pad.input` it sends `pad.report`
// notifications, each one `PadReport`, a tagged union on `report`: a device
// of the gamepad appeared (with its description) or went away (with why), a
// frame of raw input events, or a batch of motion samples.
//
// Read only, with the clients' rules; the variants read the members beside
// the tag as buffered content. Plain data; pure functions; any thread.
#include <rpc/envelope.hpp>
#include <rpc/field_list.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace rpc {

struct PadAxis {
  std::uint16_t code = 0;
  std::string name;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t flat = 0;
  std::int32_t fuzz = 0;
  std::int32_t value = 0;

  RPC_REPLY_RECORD(PadAxis, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("code", &PadAxis::code, r),  field("name", &PadAxis::name, r),
                      field("min", &PadAxis::min, r),    field("max", &PadAxis::max, r),
                      field("flat", &PadAxis::flat, r),  field("fuzz", &PadAxis::fuzz, r),
                      field("value", &PadAxis::value, r)};
  }
};

struct PadKey {
  std::uint16_t code = 0;
  std::string name;
  bool pressed = false;

  RPC_REPLY_RECORD(PadKey, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("code", &PadKey::code, r), field("name", &PadKey::name, r),
                      field("pressed", &PadKey::pressed, r)};
  }
};

struct PadInputDevice {
  std::string name;
  std::string node;
  std::optional<std::string> unique;
  std::uint16_t bus = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::vector<PadAxis> axes;
  std::vector<PadKey> buttons;

  RPC_REPLY_RECORD(PadInputDevice, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("name", &PadInputDevice::name, r),
                      field("node", &PadInputDevice::node, r),
                      field("unique", &PadInputDevice::unique, Missing::refused_in_array),
                      field("bus", &PadInputDevice::bus, r),
                      field("vendor", &PadInputDevice::vendor, r),
                      field("product", &PadInputDevice::product, r),
                      field("axes", &PadInputDevice::axes, r),
                      field("buttons", &PadInputDevice::buttons, r)};
  }
};

struct PadImuDevice {
  std::string name;
  std::string node;
  std::int32_t accel_per_g = 0;
  std::int32_t gyro_per_dps = 0;
  std::int32_t accel_max = 0;
  std::int32_t gyro_max = 0;

  RPC_REPLY_RECORD(PadImuDevice, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("name", &PadImuDevice::name, r),
                      field("node", &PadImuDevice::node, r),
                      field("accel_per_g", &PadImuDevice::accel_per_g, r),
                      field("gyro_per_dps", &PadImuDevice::gyro_per_dps, r),
                      field("accel_max", &PadImuDevice::accel_max, r),
                      field("gyro_max", &PadImuDevice::gyro_max, r)};
  }
};

// One input event as the Linux input layer gives it.
struct PadEvent {
  std::uint16_t kind = 0;  // 1 a key, 3 an absolute axis
  std::uint16_t code = 0;
  std::int32_t value = 0;
  std::string name;

  RPC_REPLY_RECORD(PadEvent, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("kind", &PadEvent::kind, r), field("code", &PadEvent::code, r),
                      field("value", &PadEvent::value, r), field("name", &PadEvent::name, r)};
  }
};

struct PadFrame {
  std::uint64_t seq = 0;
  std::uint64_t at_us = 0;
  std::optional<std::int64_t> since_us;  // negative when the clock stepped back
  std::vector<PadEvent> events;
  bool after_drop = false;          // events were lost just before this frame
  std::uint64_t socket_dropped = 0;  // reports dropped on the way since the last one

  RPC_REPLY_RECORD(PadFrame, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("seq", &PadFrame::seq, r), field("at_us", &PadFrame::at_us, r),
                      field("since_us", &PadFrame::since_us, Missing::refused_in_array),
                      field("events", &PadFrame::events, r),
                      field("after_drop", &PadFrame::after_drop),
                      field("socket_dropped", &PadFrame::socket_dropped)};
  }
};

struct PadImuSample {
  std::uint64_t seq = 0;
  std::uint64_t at_us = 0;
  std::array<std::int32_t, 3> accel{};  // raw units, x y z
  std::array<std::int32_t, 3> gyro{};

  RPC_REPLY_RECORD(PadImuSample, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("seq", &PadImuSample::seq, r), field("at_us", &PadImuSample::at_us, r),
                      field("accel", &PadImuSample::accel, r),
                      field("gyro", &PadImuSample::gyro, r)};
  }
};

struct PadImuBatch {
  std::vector<PadImuSample> samples;
  std::uint64_t socket_dropped = 0;

  RPC_REPLY_RECORD(PadImuBatch, kOpen);
  static constexpr auto members() {
    return std::tuple{field("samples", &PadImuBatch::samples, Missing::refused),
                      field("socket_dropped", &PadImuBatch::socket_dropped)};
  }
};

namespace pad_report {

struct Attached {
  PadInputDevice device;

  RPC_VARIANT(PadReport, Attached, kOpen);
  static constexpr auto members() {
    return std::tuple{field("device", &Attached::device, Missing::refused)};
  }
};

struct Detached {
  std::string why;

  RPC_VARIANT(PadReport, Detached, kOpen);
  static constexpr auto members() {
    return std::tuple{field("why", &Detached::why, Missing::refused)};
  }
};

struct ImuAttached {
  PadImuDevice device;

  RPC_VARIANT(PadReport, ImuAttached, kOpen);
  static constexpr auto members() {
    return std::tuple{field("device", &ImuAttached::device, Missing::refused)};
  }
};

struct ImuDetached {
  std::string why;

  RPC_VARIANT(PadReport, ImuDetached, kOpen);
  static constexpr auto members() {
    return std::tuple{field("why", &ImuDetached::why, Missing::refused)};
  }
};

}  // namespace pad_report

struct PadReport {
  std::variant<pad_report::Attached, PadFrame, pad_report::Detached, pad_report::ImuAttached,
               PadImuBatch, pad_report::ImuDetached>
      report;

  // The report a `pad.report` notification carries; nothing for another
  // method, no params, or params that do not read.
  static std::optional<PadReport> from_notification(const Request& notification);

  bool operator==(const PadReport&) const = default;
};
inline constexpr std::string_view kPadReportWords[] = {"attached", "frame", "detached",
                                                       "imu_attached", "imu", "imu_detached"};

}  // namespace rpc

template <>
struct records::ValueReader<rpc::PadReport> {
  static records::Outcome read(const records::Node& node, rpc::PadReport& out);
};
