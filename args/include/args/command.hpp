#pragma once
// The typed command tree the parser reads a command line against, and from
// which help, usage errors and shell completions are made.
//
// A tree is built by plain chained setters, then only read:
//
//   Command("gaitctl").about("…").version("0.15.1").subcommand_required()
//       .arg(Arg::option("socket").default_value("/run/patchd.sock").global())
//       .subcommand(Command("logs").allow_negative_numbers()
//           .arg(Arg::positional("service").required())
//           .arg(Arg::option("boot").short_name('b').value(…)));
//
// Conventions the setters fill in: an option's long name is its id with
// hyphens for underscores, its value name the id in upper case. Every
// command gets -h/--help; a command with a version gets -V/--version; a
// command with subcommands gets the `help` subcommand.
//
// Plain values; build on one thread, then read from any.
#include <string>
#include <vector>

#include "args/value_parser.hpp"

namespace args {

enum class ArgKind { flag, option, positional };

class Arg {
 public:
  // A set-true switch.
  static Arg flag(std::string id);
  // An option with exactly one value, free text unless `value` says otherwise.
  static Arg option(std::string id);
  // A positional, taken in the order the command lists them.
  static Arg positional(std::string id);

  Arg& long_name(std::string name);
  Arg& short_name(char name);
  Arg& value_name(std::string name);
  Arg& help(std::string text);
  // Shown by --help in place of `help`.
  Arg& long_help(std::string text);
  Arg& value(ValueParser parser);
  // Read through the value parser as if typed, when the argument is absent.
  Arg& default_value(std::string text);
  Arg& required();
  // A positional that takes every remaining word.
  Arg& multiple();
  // Valid before or after any subcommand of the command that defines it.
  Arg& global();
  Arg& requires_arg(std::string id);
  Arg& conflicts_with(std::string id);

  const std::string& id() const { return id_; }
  ArgKind kind() const { return kind_; }
  const std::string& long_name() const { return long_; }
  char short_name() const { return short_; }
  const std::string& value_name() const { return value_name_; }
  const std::string& help() const { return help_; }
  const std::string& long_help() const { return long_help_; }
  const ValueParser& value() const { return parser_; }
  const std::string* default_value() const { return has_default_ ? &default_ : nullptr; }
  bool is_required() const { return required_; }
  bool is_multiple() const { return multiple_; }
  bool is_global() const { return global_; }
  const std::vector<std::string>& requirements() const { return requires_; }
  const std::vector<std::string>& conflicts() const { return conflicts_; }

  // How messages write it: "--piece <PIECE>", "--json", "<SHELL>".
  std::string display() const;

 private:
  Arg(std::string id, ArgKind kind);

  std::string id_;
  ArgKind kind_;
  std::string long_;
  char short_ = 0;
  std::string value_name_;
  std::string help_;
  std::string long_help_;
  ValueParser parser_;
  std::string default_;
  bool has_default_ = false;
  bool required_ = false;
  bool multiple_ = false;
  bool global_ = false;
  std::vector<std::string> requires_;
  std::vector<std::string> conflicts_;
};

// A named set of arguments; with `exclusive`, at most one of them may be given.
struct ArgGroup {
  std::string name;
  std::vector<std::string> ids;
  bool exclusive = false;
  bool required = false;
};

class Command {
 public:
  explicit Command(std::string name);

  Command& about(std::string text);
  // Shown by --help in place of the about line.
  Command& long_about(std::string text);
  Command& version(std::string text);
  Command& subcommand_required();
  // Words such as -1 or -0.5 are values, not options, in this command.
  Command& allow_negative_numbers();
  Command& arg(Arg arg);
  Command& group(ArgGroup group);
  Command& subcommand(Command command);

  const std::string& name() const { return name_; }
  const std::string& about() const { return about_; }
  const std::string& long_about() const { return long_about_; }
  const std::string& version() const { return version_; }
  bool requires_subcommand() const { return subcommand_required_; }
  bool negative_numbers() const { return negative_numbers_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<ArgGroup>& groups() const { return groups_; }
  const std::vector<Command>& subcommands() const { return subcommands_; }

  const Arg* find_arg(std::string_view id) const;
  const Command* find_subcommand(std::string_view name) const;
  std::vector<const Arg*> positionals() const;

 private:
  std::string name_;
  std::string about_;
  std::string long_about_;
  std::string version_;
  bool subcommand_required_ = false;
  bool negative_numbers_ = false;
  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<Command> subcommands_;
};

// The about lines of the built-in help entries, shared by help and completions.
inline constexpr std::string_view help_about = "Print help";
inline constexpr std::string_view version_about = "Print version";
inline constexpr std::string_view help_command_about =
    "Print this message or the help of the given subcommand(s)";

}  // namespace args
