/*
 * Writes one fish complete line for each option, subcommand and set of fixed positional words.
 * Fish keeps no state between these lines, so each carries a condition that tells whether the
 * words typed so far lead to its command.
 */
#include <fmt/format.h>

#include "shell_writers.hpp"

namespace args::completion {

namespace {

// Fish reads \' and \\ inside single quotes.
std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// When the words typed so far lead to `node`: its own subcommand seen and,
// for a group, none of its subcommands yet. The root's test is fish's own.
std::string condition(const Node& node) {
  std::vector<std::string> subs;
  for (const Word& sub : node.subcommands) subs.push_back(sub.name);
  // No subcommand typed yet is the root's whole condition.
  if (node.path.size() == 1) return "__fish_use_subcommand";
  std::string out;
  // Starts at 1 to leave out the root. For a group robot with subcommand look, the result is
  // "__fish_seen_subcommand_from robot; and not __fish_seen_subcommand_from look help".
  for (std::size_t i = 1; i < node.path.size(); ++i) {
    if (!out.empty()) out += "; and ";
    out += "__fish_seen_subcommand_from " + node.path[i];
  }
  if (!subs.empty())
    out += fmt::format("; and not __fish_seen_subcommand_from {}", fmt::join(subs, " "));
  return out;
}

}  // namespace

std::string fish_script(const std::vector<Node>& nodes, std::string_view binary) {
  std::string out;
  for (const Node& node : nodes) {
    std::string prefix = fmt::format("complete -c {} -n \"{}\"", binary, condition(node));
    for (const Option& option : node.options) {
      std::string line = prefix;
      if (option.short_name) line += fmt::format(" -s {}", option.short_name);
      if (!option.long_name.empty()) line += " -l " + option.long_name;
      if (!option.help.empty()) line += " -d " + fish_quoted(option.help);
      // -r says a value must follow. Fixed words add -f to keep file names out, paths add -F to
      // force them in, and free text gets -r alone.
      if (option.takes_value) {
        line += " -r";
        if (!option.words.empty())
          line += fmt::format(" -f -a \"{}\"", fmt::join(option.words, " "));
        else if (option.path)
          line += " -F";
      }
      out += line + "\n";
    }
    for (const Word& sub : node.subcommands)
      out += fmt::format("{} -f -a \"{}\" -d {}\n", prefix, sub.name, fish_quoted(sub.help));
    for (const Positional& positional : node.positionals)
      if (!positional.words.empty())
        out += fmt::format("{} -f -a \"{}\"\n", prefix, fmt::join(positional.words, " "));
  }
  return out;
}

}  // namespace args::completion
