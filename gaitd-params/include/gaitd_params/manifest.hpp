#pragma once
// The manifest of an installed policy set: which model file holds which
// policy, what kind of behaviour it is, in which mode it runs and how it is
// commanded. Other software installs the set; this side only reads it.
//
// Reading is strict about the keys it knows (a wrong type, a key given twice,
// an unknown mode, an idle twist not of three numbers, anything after the
// value all fail the whole manifest) and skips keys it does not know. The
// records are plain values; any thread.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd_params/mode.hpp"
#include "zorl/error.hpp"

namespace gaitd_params {

// Where the installed set lives; nothing configures it.
inline constexpr const char* INSTALLED_SET_DIR = "/opt/robot/policies/current";
inline constexpr const char* MANIFEST_FILE_NAME = "manifest.json";

// How a policy's command input is given.
struct SetCommand {
  std::optional<std::string> encoding{};
  std::optional<std::array<double, 3>> idle{};  // x, y, yaw while idling
  std::optional<double> period_s{};             // a phase-driven command has it
  std::optional<double> end_phase{};
  std::optional<double> sit{};
  std::optional<double> stand{};

  bool operator==(const SetCommand&) const = default;
};

struct SetPolicy {
  std::string file{};  // relative to the set's folder, or absolute
  std::optional<std::string> name{};
  std::optional<std::string> kind{};  // "episodic" and "scripted" are acted on
  std::optional<double> duration_s{};
  bool chain = false;
  std::optional<double> action_scale{};
  std::optional<double> unwind_s{};
  std::optional<double> ramp_s{};
  std::optional<Mode> mode{};  // absent runs in walk mode
  std::optional<SetCommand> command{};

  bool operator==(const SetPolicy&) const = default;
};

struct SetManifest {
  std::vector<SetPolicy> policies{};  // order matters: the first of a kind is used

  // The bytes of a manifest file. The error text says what is wrong and where.
  static zorl::Result<SetManifest> from_json(std::string_view bytes);

  // `manifest.json` of the installed set; absent when it is missing or broken.
  static std::optional<SetManifest> read_installed();
  // The same for the set in `set_dir`. A missing file is silent; an unreadable
  // or broken one logs one warning naming the file and the reason, and again
  // only once the file has changed. Safe from any thread.
  static std::optional<SetManifest> read_from(const std::filesystem::path& set_dir);

  bool operator==(const SetManifest&) const = default;
};

}  // namespace gaitd_params
