#pragma once
// The names of the skills the robot has, for checking the names the binding
// commands are given: the configured skills gaitd lists in its answer to a
// state subscription, then the ones it drives itself, as it counts them:
// "ground_pick" when its ground_pick slot has a model and "sit_toggle" when
// its sitstand slot has one, each unless a configured skill has the name.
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
