#pragma once
// The live status lines of `chorale` and `theremin`, one per state
// notification: a carriage return first and trailing spaces, so each line
// overwrites the last in place; a line feed only where a line is to stay.
// Widths count characters, not bytes.
//
// Pure apart from the chorale's memory of the part it last announced; one
// owner thread.
#include <rpc/robot_state.hpp>

#include <optional>
#include <string>

namespace gaitctl::commands {

// What one state prints, and whether the robot ended the activity itself
// (the command then ends without asking it to stop).
struct ShownState {
  std::string text;
  bool ended = false;

  bool operator==(const ShownState&) const = default;
};

class ChoraleView {
 public:
  ShownState show(const rpc::RobotState& state);

 private:
  std::optional<std::string> announced_part_;
};

ShownState theremin_view(const rpc::RobotState& state);

// The mouth gauge: 0 to 10 full blocks for an opening of 0 to 1 (clamped,
// rounded half away from zero; not a number shows none).
std::string mouth_bar(double level);

}  // namespace gaitctl::commands
