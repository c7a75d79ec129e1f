#pragma once
// The robot daemon's parameter file as one typed record, and its loader.
//
// `load` reads the file afresh on every call and returns a new `Params` that
// the caller owns. It shares nothing and takes no lock, so any thread may call
// it at any time; it blocks on file input. Writers replace the file by
// renaming a complete copy over it, so a reader sees the old file or the new.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "gaitd_params/audio.hpp"
#include "gaitd_params/bus.hpp"
#include "gaitd_params/detector.hpp"
#include "gaitd_params/media.hpp"
#include "gaitd_params/pad.hpp"
#include "gaitd_params/policy.hpp"
#include "gaitd_params/safety.hpp"
#include "zorl/clock.hpp"

namespace gaitd_params {

inline constexpr const char* DEFAULT_PATH = "/etc/robot/gaitd.toml";

// The thirteen sections, in file order. A default-constructed record is the
// whole-record default: what a board without a file runs on.
struct Params {
  Bus bus{};
  Control control{};
  UpdateGate update_gate{};
  PolicyParams policy{};
  SafetyParams safety{};
  AudioParams audio{};
  ThereminParams theremin{};
  HeadImuParams head_imu{};
  ChoraleParams chorale{};
  MediaParams media{};
  ZorlDetectorParams zorl_detector{};
  PadParams pad{};
  PadImuHeadControlParams pad_imu_head_control{};

  static Params defaults() { return Params{}; }

  // 1 / control.hz seconds, to the nearest nanosecond. Meaningful on loaded
  // records and the default, whose hz is at least 1.
  zorl::Duration control_period() const;

  bool operator==(const Params&) const = default;
};

// Why `load` failed. Each variant keeps the path as the caller gave it.
struct LoadError {
  struct Read {
    std::string path;
    std::string source;
  };
  struct Parse {
    std::string path;
    std::string source;
  };
  struct ControlHz {
    std::string path;
    std::uint32_t got;
  };
  struct MediaBitrate {
    std::string path;
    std::uint32_t got;
    std::uint32_t min;
    std::uint32_t max;
  };
  std::variant<Read, Parse, ControlHz, MediaBitrate> error;

  // One line naming the file.
  std::string text() const;
};

inline constexpr std::uint32_t CONTROL_HZ_MIN = 1;
inline constexpr std::uint32_t CONTROL_HZ_MAX = 1000;
inline constexpr std::uint32_t MEDIA_BITRATE_MIN = 100000;
inline constexpr std::uint32_t MEDIA_BITRATE_MAX = 20000000;

// Reads the parameter file. A missing file gives the defaults (with a warning)
// unless `must_exist`; any other read failure, a file that does not fit the
// records, and a control rate or bit rate out of range are errors. Keys this
// build does not know are dropped with one warning listing them.
std::expected<Params, LoadError> load(const std::filesystem::path& path, bool must_exist);

// The first reading of `load` alone, over text: the text as `Params`, refusing
// every key this build does not declare, with no range test. The error is the
// reader's text with the line and column of the fault.
std::expected<Params, std::string> read_strict(std::string_view text);

}  // namespace gaitd_params
