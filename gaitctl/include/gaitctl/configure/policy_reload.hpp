#pragma once
// Asking gaitd to re-read its [policy] section after the editor saved it.
//
// Main thread; blocking on the robot socket.
#include <expected>
#include <filesystem>
#include <string>

namespace gaitctl::configure {

// Connects, says hello and calls `robot.reloadPolicies`: the answer's
// `accepted`, or the text of why gaitd could not be asked or refused.
std::expected<bool, std::string> reload_policies(const std::filesystem::path& robot_socket);

}  // namespace gaitctl::configure
