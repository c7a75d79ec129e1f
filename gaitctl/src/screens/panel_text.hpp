#pragma once
// Small text pieces the panels share. Pure; any thread.
#include <terminal/text.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace gaitctl::screens {

inline terminal::Style dim() {
  return terminal::Style{}.set_dim();
}

// One dim line per line of `text` (a failure text may hold a hint on its
// own line).
std::vector<terminal::Line> dim_lines(std::string_view text);

// `text` on one line: each line break becomes a space, so a failure and its
// hint stay apart.
std::string one_line(std::string_view text);

}  // namespace gaitctl::screens
