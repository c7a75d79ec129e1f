/*
 * Supplies the command tree and the parse helper that the help and parser tests share. Each parse
 * builds the tree afresh, so no state passes from one test to the next.
 */
#pragma once
// A small tree with every shape the parser offers: a global option, a
// command allowing negative numbers, a requirement, a mandatory group, a
// repeatable positional and a fixed set of words.
#include <args/command.hpp>
#include <args/parser.hpp>

#include <string>
#include <vector>

namespace args_test {

// Names, defaults, descriptions and declaration order all reach the expected texts, so an edit
// here can break both the parser's literal strings and the golden help files.
inline args::Command tool_tree() {
  using args::Arg;
  using args::Command;
  // Subcommands are listed in errors in this order, followed by `help`, which the parser adds
  // itself. The id `json` is declared under both `logs` and `configure`: ids belong to their
  // command, and only the one under `configure` needs `list`. `leaf` goes without the
  // negative-number switch that `look` has, which lets the tests compare the two readings of a
  // word like `-1`.
  return Command("tool")
      .about("A tool for tests")
      .version("1.2.3")
      .subcommand_required()
      .arg(Arg::option("socket")
               .value(args::path_value())
               .default_value("/run/tool.sock")
               .help("Where it listens")
               .global())
      .subcommand(
          Command("logs")
              .about("Read logs")
              .long_about("Read logs.\n\nThe second paragraph.")
              .allow_negative_numbers()
              .arg(Arg::positional("service").required().help("Which service"))
              .arg(Arg::option("lines").short_name('n').default_value("100").help("How many lines"))
              .arg(Arg::option("boot").short_name('b').default_value("0").help("Which boot"))
              .arg(Arg::flag("json")))
      .subcommand(
          Command("configure")
              .about("Edit the file")
              .arg(Arg::option("file")
                       .value(args::path_value())
                       .default_value("/etc/tool.toml")
                       .help("The file"))
              .arg(Arg::flag("list")
                       .help("List and exit")
                       .long_help("List and exit.\n\nFor support."))
              .arg(Arg::flag("json").help("With `--list`, JSON [for bundles]").requires_arg("list"))
              .arg(Arg::flag("quiet").conflicts_with("list")))
      .subcommand(Command("group")
                      .about("Groups leaves")
                      .subcommand_required()
                      .subcommand(Command("leaf").about("A leaf").arg(
                          Arg::positional("ids").multiple().help("Some ids")))
                      .subcommand(Command("look")
                                      .about("Look somewhere")
                                      .allow_negative_numbers()
                                      .arg(Arg::positional("x").required())
                                      .arg(Arg::positional("y").required())))
      .subcommand(Command("completions")
                      .about("Print a completion script")
                      .arg(Arg::positional("shell")
                               .required()
                               .value(args::one_of({"bash", "zsh"}))
                               .help("bash or zsh")));
}

// The words exclude the program name; an empty list means nothing was typed. The tree is a
// temporary that ends with the return statement, so the result must not point into it.
inline std::expected<args::Matches, args::ParseError> parse(const std::vector<std::string>& words) {
  return args::parse(tool_tree(), words);
}

}  // namespace args_test
