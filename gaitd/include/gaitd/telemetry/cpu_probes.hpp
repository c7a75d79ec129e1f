#pragma once
// How hot the processor is and whether it is being slowed down, for the
// control loop's once-a-second health figures.
//
// Everything is read below `root` (the file system root "/" on a robot, a
// fixture folder in tests): "sys/class/thermal" and
// "sys/devices/system/cpu/cpufreq". Nothing is reported as an error: an
// unreadable directory, entry or file is skipped, and an empty result tells
// the caller to keep its previous value. Blocking reads of small sysfs files
// without the heap (the control thread probes once a second), no state; any
// thread.
#include <filesystem>
#include <optional>

#include "gaitd/seam/shared_state.hpp"

namespace gaitd::telemetry_system {

// The hottest thermal zone above 0, in degrees Celsius.
std::optional<double> read_cpu_temp(const std::filesystem::path& root);

// The CPU frequency policy capped furthest below its hardware maximum, with
// the most engaged CPU-frequency cooling device (level and max_level 0 when
// there is none); nothing without a usable policy.
std::optional<CpuThrottle> read_cpu_throttle(const std::filesystem::path& root);

}  // namespace gaitd::telemetry_system
