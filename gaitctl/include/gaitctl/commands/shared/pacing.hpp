#pragma once
// The clock and the pause of a command's waiting loop (the sign-in's polls,
// a slot change showing), behind one value so that tests step a manual
// clock instead of sleeping.
//
// Owned by the thread that waits; `real()` is the steady clock and a sleep
// of the calling thread.
#include <zorl/clock.hpp>

#include <cstdint>
#include <functional>

namespace gaitctl::commands {

struct Pacing {
  const zorl::Clock& clock;
  std::function<void(zorl::Duration)> pause;

  static Pacing real();

  // Now plus `seconds`, or the clock's last instant when that lies beyond it.
  zorl::Instant deadline_after(std::uint64_t seconds) const;
};

}  // namespace gaitctl::commands
