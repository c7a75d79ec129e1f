#pragma once
// Bring-up reads on a noisy line. Before the control loop runs, a read whose
// reply failed its checksum or came short is asked again, up to
// BRING_UP_TRIES times in all with BRING_UP_PAUSE between, before its failure
// stands: a marginal cable corrupts a reply now and then, and one corrupted
// reply should not cost bring-up a one-second wait. A Sync Read asks again
// only the devices whose replies did not come in whole and keeps the clean
// ones. A read that failed otherwise (a silent device, a status error) is not
// repeated. Nothing here writes: callers act only on what was read whole.
//
// Used on the thread that owns the port; the pause sleeps that thread.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "zorl_control/body/feetech/feetech.hpp"

namespace zorl_control::feetech {

inline constexpr int BRING_UP_TRIES = 4;
inline constexpr zorl::Duration BRING_UP_PAUSE = std::chrono::milliseconds(2);

// A Sync Read without partial acceptance, repeated for the IDs whose replies
// came in damaged. The port's trace then covers every try: the IDs still
// missing, the damage and bytes of all tries, the time since the first one,
// and the last try's deadline flags.
io::BusResult<SyncReadResult> sync_read_repeating(FeetechPort& port, std::uint8_t start,
                                                  std::uint8_t length,
                                                  std::span<const std::uint8_t> ids);

// `read_registers`, repeated while its reply comes in damaged.
io::BusResult<std::vector<std::uint8_t>> read_registers_repeating(FeetechPort& port,
                                                                  std::uint8_t id,
                                                                  std::uint8_t start,
                                                                  std::uint8_t length);

}  // namespace zorl_control::feetech
