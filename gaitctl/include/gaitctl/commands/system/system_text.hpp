#pragma once
// The texts of the system commands and of a journal tail that the tool
// words itself.
//
// Pure; any thread.
#include <rpc/system_records.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace gaitctl::commands {

// "1d 1h 0m" from a day on, "1h 0m" from an hour on, else "0m".
std::string uptime_text(std::uint64_t seconds);

// What to say after the lines of `logs` for the boot asked about: that there
// were none, or that older ones were dropped; nothing otherwise.
std::optional<std::string> logs_note(const rpc::LogsResult& logs, std::int32_t boot);

}  // namespace gaitctl::commands
