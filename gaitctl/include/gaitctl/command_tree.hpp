#pragma once
// The tool's command tree: the root with its seven global endpoints, the
// eighteen top-level commands and every group's subcommands, with the help
// texts operators read. Built afresh for each use (parsing, the usage of a
// reading error, completions); pure, any thread, cannot fail.
#include <args/command.hpp>

namespace gaitctl::cli {

args::Command global_options();
args::Command build_subcommands(args::Command root);
args::Command robot_subcommands(args::Command robot);
args::Command policy_subcommands(args::Command policy);
args::Command update_subcommands(args::Command update);

}  // namespace gaitctl::cli
