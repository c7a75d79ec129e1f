#pragma once
// Reads a command line against a command tree.
//
// Every refusal, and every request for help or the version, comes back as a
// `ParseError` carrying the whole text to print, where to print it and the
// exit status: help and version go to standard output with status 0;
// everything else (usage errors, and a command that needs a subcommand but
// was given nothing, which shows its help) goes to standard error with
// status 2. Usage errors read
//
//   error: invalid value '256' for '--piece <PIECE>': 256 is not in 0..=255
//
//   For more information, try '--help'.
//
// Values are read by their arguments' value parsers as they are met, before
// anything runs. Free text that is not valid UTF-8 is refused with
// "invalid UTF-8 was detected in one or more arguments"; paths take any bytes.
//
// Pure functions of the tree and the words; any thread. Only `exit_with` and
// `parse_or_exit` write and end the process.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "args/command.hpp"
#include "args/matches.hpp"

namespace args {

struct ParseError {
  enum class Kind { help, version, help_instead_of_nothing, usage };
  Kind kind = Kind::usage;
  std::string text;

  int exit_status() const { return kind == Kind::help || kind == Kind::version ? 0 : 2; }
  bool to_stdout() const { return exit_status() == 0; }
};

// `words` are the arguments after the program name.
std::expected<Matches, ParseError> parse(const Command& root,
                                         const std::vector<std::string>& words);

// A refusal found after parsing ("a subcommand is required but one was not
// provided"), worded like the parser's own with the root's usage.
ParseError usage_error(const Command& root, std::string_view message);

// Prints the text where it belongs and ends the process with its status.
[[noreturn]] void exit_with(const ParseError& error);

// `parse` over the process arguments; any error ends the process.
Matches parse_or_exit(const Command& root, int argc, const char* const* argv);

}  // namespace args
