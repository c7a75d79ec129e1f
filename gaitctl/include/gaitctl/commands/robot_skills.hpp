#pragma once
// The names of the skills the robot has, as gaitd lists them in its answer
// to a state subscription, for checking the names the binding commands are
// given.
//
// Any failure (gaitd down, a refused hello, an error or an answer that does
// not read) gives no list, silently: the caller then says the names were not
// checked. Main thread; blocking.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gaitctl::commands {

std::optional<std::vector<std::string>> fetch_robot_skills(
    const std::filesystem::path& robot_socket);

}  // namespace gaitctl::commands
