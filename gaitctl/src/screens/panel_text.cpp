/*
 * Splits text at its line breaks into dim lines, or flattens it to one.
 */
#include "panel_text.hpp"

#include <algorithm>
#include <string>

namespace gaitctl::screens {

std::vector<terminal::Line> dim_lines(std::string_view text) {
  std::vector<terminal::Line> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    // Text ending in a break gives one more, empty line: "a\n" makes two.
    lines.emplace_back(std::string(text.substr(0, end)), dim());
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string one_line(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\n', ' ');
  return out;
}

}  // namespace gaitctl::screens
