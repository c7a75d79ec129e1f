#pragma once
// The read-only bus service (`gaitd --read-only`): the native Feetech bus
// watched over long runs without a single motor write.
//
// The bus is opened read-only, so the bus layer refuses any write
// instruction before it reaches the wire. Until the bus is usable the
// service waits: each attempt opens the port, checks the IMU board's FT6
// identity and reads every joint's torque register as it finds it; a failed
// attempt is published as the "waiting_for_bus" object and tried again a
// second later. Then it reads once per period (`Reading`), skipping ticks it
// missed instead of bursting, and never goes back to waiting: a bus that
// stops answering shows up as failed cycles.
//
// Runs on the control thread, which it owns until the daemon's stop flag is
// seen, before each attempt and each cycle; waits go through the waiter, in
// short slices while waiting for the bus. Nothing ends it but the stop flag.
// Log target "gaitd::feetech_read_only".
#include <filesystem>
#include <string>

#include "gaitd/pacing/tick_schedule.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "zorl/clock.hpp"

namespace gaitd::read_only_service {

inline constexpr zorl::Duration RETRY_PAUSE = std::chrono::seconds(1);
// The waiting warning is logged on the first attempt and every 30th.
inline constexpr std::uint32_t WAITING_LOG_EVERY = 30;

// Time and files as the service sees them; tests hand in their own.
struct ServiceSeams {
  const zorl::Clock& clock;
  control::Waiter& waiter;
  std::filesystem::path root = "/";  // below which /proc is read
};

// Until the stop flag; `period` is the control period.
void run(const std::string& port, zorl::Duration period, SharedState& shared,
         const ServiceSeams& seams);

}  // namespace gaitd::read_only_service
