#pragma once
// The tree flattened for the completion writers: every command with its
// path, and what can be typed at it (options with their help lines, the
// built-in help and version flags, subcommands, fixed words).
#include <string>
#include <vector>

#include "args/command.hpp"

namespace args::completion {

struct Option {
  std::string long_name;  // without "--"; empty when there is none
  char short_name = 0;
  std::string help;
  bool takes_value = false;
  bool path = false;               // complete file names
  std::vector<std::string> words;  // complete these
};

struct Word {
  std::string name;
  std::string help;
};

struct Positional {
  std::string value_name;
  std::string help;
  bool required = false;
  bool multiple = false;
  bool path = false;
  std::vector<std::string> words;
};

struct Node {
  std::vector<std::string> path;  // the root's name first
  std::vector<Option> options;    // own, inherited globals, then -h and -V
  std::vector<Word> subcommands;  // help last
  std::vector<Positional> positionals;
};

// Depth first, the root first; the help subcommands are leaves of their own.
std::vector<Node> flatten(const Command& root);

// Every long and short option of the tree that takes a value, as typed.
std::vector<std::string> value_options(const std::vector<Node>& nodes);

}  // namespace args::completion
