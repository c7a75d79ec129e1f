/*
 * Turns an argument list into one line of shell text, with single quotes around each argument that
 * is empty or holds a character outside a plain set.
 */
#include <gaitctl/commands/update/shell_quote.hpp>

#include <algorithm>

namespace gaitctl {

namespace {

bool plain(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

}  // namespace

std::string shell_quoted(std::string_view argument) {
  // An empty argument has to become '' or it would vanish from the line.
  if (!argument.empty() && std::all_of(argument.begin(), argument.end(), plain))
    return std::string(argument);
  std::string quoted = "'";
  for (char c : argument) {
    if (c == '\'') {
      // Closes the quote, adds an escaped one and reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string shell_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line += shell_quoted(argument);
  }
  return line;
}

}  // namespace gaitctl
