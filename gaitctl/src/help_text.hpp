#pragma once
// Long helps are written paragraph by paragraph; help shows them joined by
// one empty line.
#include <initializer_list>
#include <string>
#include <string_view>

namespace gaitctl::cli {

inline std::string paragraphs(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += "\n\n";
    out += part;
  }
  return out;
}

}  // namespace gaitctl::cli
