/*
 * Quoting and naming helpers shared by the shell script writers.
 */
#include <string>

#include "shell_writers.hpp"

namespace args::completion {

// The caller picks the escape: with two single quotes as inner_quote, "it's" becomes 'it''s'. An
// empty text still yields a pair of quotes.
std::string single_quoted(std::string_view text, std::string_view inner_quote) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += inner_quote;
    else
      out += c;
  }
  return out + "'";
}

std::string node_key(const Node& node, std::string_view separator) {
  std::string out;
  for (const std::string& name : node.path) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace args::completion
