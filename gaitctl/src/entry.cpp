#include "gaitctl/entry.hpp"

#include <args/parser.hpp>
#include <gaitctl/command_tree.hpp>
#include <gaitctl/dispatch.hpp>

#include <csignal>

namespace gaitctl {

int main_entry(int argc, const char* const* argv) {
  std::signal(SIGPIPE, SIG_DFL);
  const args::Matches matches = args::parse_or_exit(cli::global_options(), argc, argv);
  // A reading error is shown with the whole tool's usage, from a fresh tree.
  auto endpoints = global_options_from_matches(matches);
  if (!endpoints) args::exit_with(args::usage_error(cli::global_options(), endpoints.error()));
  auto command = command_from_matches(matches);
  if (!command) args::exit_with(args::usage_error(cli::global_options(), command.error()));
  auto done = run(std::move(*command), *endpoints);
  return done ? 0 : report(done.error());
}

}  // namespace gaitctl
