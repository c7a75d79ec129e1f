#pragma once
// Help and usage texts made from the command tree. A command is named by its
// path from the root (`path.back()` is the command shown), because its usage
// starts with every name above it and its options include the global ones of
// the commands above it.
//
// Pure functions of the tree; any thread.
#include <span>
#include <string>

#include "args/command.hpp"

namespace args {

using CommandPath = std::span<const Command* const>;

// "gaitctl logs [OPTIONS] <SERVICE>"
std::string usage(CommandPath path);
// The whole help text, ending in a newline: `long_form` for --help (long
// about and long argument helps), otherwise -h's summary.
std::string help(CommandPath path, bool long_form);
// The global arguments of the commands above `path.back()`, in order.
std::vector<const Arg*> inherited_globals(CommandPath path);

}  // namespace args
