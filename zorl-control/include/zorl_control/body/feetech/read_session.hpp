#pragma once
// The session text that tells one run's read counters from another's.
//
// Pure apart from the clock; any thread.
#include <string>

namespace zorl_control::feetech {

// "{pid}-{ns}": this process's id and the wall clock in nanoseconds since the
// epoch (0 for a clock before the epoch), so a restarted daemon or loop never repeats a session.
std::string new_read_session();

}  // namespace zorl_control::feetech
