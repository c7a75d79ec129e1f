#pragma once
// Shell completion scripts made from the command tree: commands, options
// (with their help lines as descriptions), the words of arguments that
// accept a fixed set, and file names for path arguments.
//
// Pure functions of the tree; any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "args/command.hpp"

namespace args {

enum class Shell { bash, elvish, fish, powershell, zsh };

inline constexpr std::array<std::string_view, 5> shell_names = {"bash", "elvish", "fish",
                                                                "powershell", "zsh"};

// Exactly one of `shell_names`; letter case counts.
std::optional<Shell> shell_from_name(std::string_view name);

// The script that completes `binary` (the name it is called by) for `shell`.
std::string completion_script(const Command& root, Shell shell, std::string_view binary);

}  // namespace args
