#pragma once
// The system telemetry block: the robot's computer and its neighbours rather
// than its body. Host name and boot identity, uptime, memory, CPU load and
// temperature, the sibling daemons' identity records, the camera daemon's
// status file, the physical gamepads and the persisted gamepad settings, as
// one JSON object (members by name).
//
// Everything is read below `root` (the file system root "/" on a robot, a
// fixture folder in tests) from "proc", "sys", "run", "etc" and "var/lib";
// nothing is written. A source that is missing, unreadable, too large or
// malformed never fails the block: its member is left out, null, or an error
// member instead. Blocking reads of about twenty small files plus three per
// input event node; called at most every 2 s. The caller owns the CPU sample
// and keeps other callers away from it while the block is built.
#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "gaitd/telemetry/cpu_load.hpp"
#include "json/value.hpp"
#include "zorl/clock.hpp"

namespace gaitd::telemetry_system {

struct SystemSources {
  std::filesystem::path root = "/";
  zorl::Instant now;                               // for the CPU load
  std::chrono::system_clock::time_point wall_now;  // for the camera file's age
};

// The sibling daemons whose "run/<name>/identity.json" the block passes on.
inline constexpr std::array<std::string_view, 6> IDENTITY_SERVICES = {"gaitd", "rangerd", "visord",
                                                                      "joyd",  "patchd",  "tunerd"};

json::Value snapshot(CpuSample& sample, const SystemSources& sources);

}  // namespace gaitd::telemetry_system
