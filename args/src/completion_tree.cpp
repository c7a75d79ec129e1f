/*
 * Turns the command tree into the flat node list that the shell writers read. The walk carries the
 * path from the root, which gives each node its name parts and lets inherited_globals find the
 * options defined further up. Nodes copy their texts, so they do not depend on the tree once
 * built.
 */
#include "completion_tree.hpp"

#include <algorithm>

#include "args/help.hpp"

namespace args::completion {

namespace {

Option option_of(const Arg& arg) {
  // Values follow the field order of Option. A parser that takes any bytes is what marks an
  // argument as completing file names.
  Option out{
      arg.long_name(),       arg.short_name(),           arg.help(), arg.kind() == ArgKind::option,
      arg.value().any_bytes, arg.value().possible_values};
  return out;
}

void visit(std::vector<const Command*>& path, std::vector<Node>& out) {
  const Command& command = *path.back();
  Node node;
  for (const Command* step : path) node.path.push_back(step->name());
  for (const Arg& arg : command.args()) {
    if (arg.kind() != ArgKind::positional) {
      node.options.push_back(option_of(arg));
      continue;
    }
    node.positionals.push_back({arg.value_name(), arg.help(), arg.is_required(), arg.is_multiple(),
                                arg.value().any_bytes, arg.value().possible_values});
  }
  // Own options are already in the list; this adds only those of the commands above.
  for (const Arg* arg : inherited_globals(path)) node.options.push_back(option_of(*arg));
  node.options.push_back({"help", 'h', std::string(help_about), false, false, {}});
  if (!command.version().empty())
    node.options.push_back({"version", 'V', std::string(version_about), false, false, {}});
  for (const Command& sub : command.subcommands())
    node.subcommands.push_back({sub.name(), sub.about()});
  if (!command.subcommands().empty())
    node.subcommands.push_back({"help", std::string(help_command_about)});
  // Stored before the recursion, so a parent precedes its children and the root is at the front,
  // where the writers look for it.
  out.push_back(std::move(node));
  for (const Command& sub : command.subcommands()) {
    path.push_back(&sub);
    visit(path, out);
    // Restores the path, so that the next sibling does not appear to lie under this one.
    path.pop_back();
  }
}

}  // namespace

std::vector<Node> flatten(const Command& root) {
  std::vector<Node> out;
  std::vector<const Command*> path{&root};
  visit(path, out);
  return out;
}

std::vector<std::string> value_options(const std::vector<Node>& nodes) {
  std::vector<std::string> out;
  for (const Node& node : nodes)
    for (const Option& option : node.options) {
      if (!option.takes_value) continue;
      if (!option.long_name.empty()) out.push_back("--" + option.long_name);
      if (option.short_name) out.push_back(std::string("-") + option.short_name);
    }
  // An inherited global such as --socket occurs in several nodes. Sorting brings the copies
  // together, because unique drops only adjacent duplicates.
  std::ranges::sort(out);
  auto [first, last] = std::ranges::unique(out);
  out.erase(first, last);
  return out;
}

}  // namespace args::completion
