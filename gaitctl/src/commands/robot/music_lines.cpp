/*
 * Turns robot states into the text of the live chorale and theremin displays. Status text starts
 * with a carriage return and has no line feed, so each state overwrites the one before;
 * announcements and closing lines end in a line feed and stay on screen. The flag in ShownState
 * tells the caller that the activity is over.
 */
#include <gaitctl/commands/robot/music_lines.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <terminal/text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace gaitctl::commands {

ShownState ChoraleView::show(const rpc::RobotState& state) {
  if (!state.chorale) return {"\rthe robot stopped singing" + std::string(36, ' ') + "\n", true};
  const rpc::ChoraleState& chorale = *state.chorale;
  std::string out;
  // Announced only on a change: the first state with a given part prints one singing line, and
  // further states with the same part print none.
  if (chorale.part && chorale.part != announced_part_) {
    announced_part_ = chorale.part;
    out += fmt::format("\r  singing {} with {} voices          \n", pad_right(*chorale.part, 8),
                       chorale.voices);
  } else if (!chorale.part && announced_part_) {
    announced_part_.reset();
    out += "\r  waiting for company" + std::string(28, ' ') + "\n";
  }
  if (chorale.part && chorale.beats) {
    out += fmt::format("\r  {} bar {:>4.0f}  beat {:>5.1f}  {} voices    ",
                       pad_right(*chorale.part, 8), *chorale.beats * 0.25 + 1, *chorale.beats,
                       chorale.voices);
  } else if (chorale.joining) {
    out += fmt::format("\r  joining — locking onto the beat ({} voices)   ", chorale.voices);
  } else {
    out += fmt::format("\r  listening — {} zorls in range      ", chorale.voices);
  }
  return {std::move(out), false};
}

ShownState theremin_view(const rpc::RobotState& state) {
  if (!state.theremin)
    return {"\rthe robot put the theremin down" + std::string(37, ' ') + "\n", true};
  const rpc::ThereminState& theremin = *state.theremin;
  const std::string sensor = pad_right(theremin.sensor.value_or(""), 34);
  if (theremin.hand_range_m && theremin.note_hz) {
    return {fmt::format("\r  {:.2f} m {} {:6.1f} Hz  {:>3.0f}% {}  {}", *theremin.hand_range_m,
                        theremin.held ? "~" : " ", *theremin.note_hz, theremin.mouth * 100,
                        pad_right(mouth_bar(theremin.mouth), 10), sensor),
            false};
  }
  return {"\r  " + pad_right("— no hand —", 32) + sensor, false};
}

std::string mouth_bar(double level) {
  // Clamping would pass NaN through, and lround has no defined result for it.
  if (std::isnan(level)) return {};
  // Clamping first keeps the count between 0 and 10: a level of 0.42 gives 4 blocks, 1.7 gives 10
  // and -0.2 gives none.
  const auto blocks = static_cast<std::size_t>(std::lround(std::clamp(level, 0.0, 1.0) * 10));
  return terminal::repeated("█", blocks);
}

}  // namespace gaitctl::commands
