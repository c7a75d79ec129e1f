#pragma once
// The texts of the gamepad pairing commands.
//
// Pure; any thread.
#include <rpc/pad_records.hpp>
#include <rpc/pad_status_records.hpp>

#include <string>
#include <string_view>

namespace gaitctl::commands {

// One "pad     ..." line per pad (or the none-paired line), then the
// "joyd    ..." line, without a final line feed.
std::string pad_status_text(const rpc::PadStatusResult& status);

// What to tell the operator when pairing failed for this reason.
std::string_view pairing_failure_sentence(rpc::PairFailure reason);

}  // namespace gaitctl::commands
