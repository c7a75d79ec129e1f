/*
 * Maps a shell's name to its enum value and hands the flattened tree to that shell's script
 * writer.
 */
#include "args/completions.hpp"

#include <algorithm>

#include "completion_tree.hpp"
#include "shell_writers.hpp"

namespace args {

std::optional<Shell> shell_from_name(std::string_view name) {
  auto found = std::ranges::find(shell_names, name);
  if (found == shell_names.end()) return std::nullopt;
  // The index becomes the enum value, so shell_names and Shell must keep the same order: fish is
  // at index 2 and Shell::fish is 2.
  return static_cast<Shell>(found - shell_names.begin());
}

std::string completion_script(const Command& root, Shell shell, std::string_view binary) {
  std::vector<completion::Node> nodes = completion::flatten(root);
  switch (shell) {
    case Shell::bash:
      return completion::bash_script(nodes, binary);
    case Shell::elvish:
      return completion::elvish_script(nodes, binary);
    case Shell::fish:
      return completion::fish_script(nodes, binary);
    case Shell::powershell:
      return completion::powershell_script(nodes, binary);
    case Shell::zsh:
      return completion::zsh_script(nodes, binary);
  }
  // Reached only for a value outside the enum.
  return {};
}

}  // namespace args
