#pragma once
// Pieces every part of the command tree is built from.
#include <args/command.hpp>

#include <initializer_list>
#include <string>
#include <string_view>

namespace gaitctl::cli {

// Long helps are written paragraph by paragraph; help shows them joined by
// one empty line.
inline std::string paragraphs(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += "\n\n";
    out += part;
  }
  return out;
}

// Most leaf commands ask for their answer as JSON with a bare flag.
inline args::Arg json_flag() { return args::Arg::flag("json"); }

}  // namespace gaitctl::cli
