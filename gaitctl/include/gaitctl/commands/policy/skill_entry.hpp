#pragma once
// The parts of `policy add` and `policy remove` that stand on their own:
// reading a twist given on the command line, and telling the operator
// whether gaitd picked a changed skill table up.
//
// `parse_twist` is pure. `reload_notice` runs on the command's thread and
// blocks on its own connection to gaitd.
#include <gaitctl/tool_error.hpp>

#include <array>
#include <filesystem>
#include <string_view>

namespace gaitctl::policy {

// "X,Y,Z": exactly three decimal numbers, no blanks around them. Fails, with
// status 2, with "<text> is not three comma-separated numbers" or "<piece>
// is not a number" for the first piece that is not.
ToolResult<std::array<double, 3>> parse_twist(std::string_view text);

// Asks gaitd to re-read its skills and prints whether it will: "  the robot
// is re-reading its skills", or, refused or not reached, "  gaitd did not
// pick it up — it will at the next start". Never fails.
void reload_notice(const std::filesystem::path& robot_socket);

}  // namespace gaitctl::policy
