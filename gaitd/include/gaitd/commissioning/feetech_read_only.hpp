#pragma once
// What the read-only bus service reports about the link: the counters of its
// current window of cycles with their JSON summary, timing statistics of a
// list of durations, the kernel's UART counters for the bus port, and the
// publication of its status object.
//
// The counters belong to the service's thread. `publish_status` may be
// called from any thread; readers of the published value never lock.
// Nothing here fails: what cannot be read or computed is null or nothing.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace gaitd {
class SharedState;
}

namespace gaitd::feetech_read_only {

// One window of cycles; every count starts at 0.
struct ReadOnlyCounters {
  std::vector<double> read_ms;    // each Sync Read's duration, in recording order
  std::vector<double> period_ms;  // between successive cycle starts
  std::optional<json::Value> first_failure;
  std::uint64_t cycles = 0;
  std::uint64_t success = 0;
  std::uint64_t communication_failures = 0;
  std::uint64_t imu_faults = 0;
  std::uint64_t imu_duplicates = 0;
  std::uint64_t bad_checksums = 0;
  std::uint64_t discarded_bytes = 0;
  std::uint64_t scheduler_late_over_2ms = 0;
  std::uint64_t read_over_period = 0;
  std::map<std::uint8_t, std::uint64_t> missing_by_id;  // servo ID -> failed reads it missed
};

// The counters as a JSON object; `read_ms` and `period_ms` as timing
// statistics.
json::Object counters_json(const ReadOnlyCounters& counters);

// {"max", "mean", "p95", "samples"}, a non-finite figure as null; null for an
// empty list. p95 is the nearest rank: index ceil(n * 95 / 100) - 1 of the
// values sorted in IEEE total order (positive NaNs last).
json::Value timing_stats(std::span<const double> values_ms);

// Where the kernel's serial driver prints its per-port counters.
inline constexpr const char* SERIAL_DRIVER_FILE = "proc/tty/driver/serial";

// {"counters", "driver_line"} from the line of `root`/proc/tty/driver/serial
// for `port`, which must be /dev/ttyS followed by a port number. Nothing for
// another device, an unreadable file or no line for the port.
std::optional<json::Value> serial_driver_stats(const std::string& port,
                                               const std::filesystem::path& root = "/");

// Replaces the status object that `robot.busStatus` and the raw stream show.
void publish_status(SharedState& shared, json::Value status);

}  // namespace gaitd::feetech_read_only
