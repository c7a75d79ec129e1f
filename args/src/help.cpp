/*
 * Builds usage lines and help texts from a command path. help collects the command's own arguments
 * and the inherited globals, turns them into entries of a left part and a text, and lets section
 * lay them out in two columns or with the text below. The path must not be empty, since its last
 * element is the command shown. Returned pointers and those held while building point into the
 * tree.
 */
#include "args/help.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace args {

namespace {

// One line of an argument or command list: what is typed, and what it does.
struct Entry {
  std::string left;
  std::string text;
};

std::string option_left(const Arg& arg) {
  // Without a short name, four spaces stand where "-b, " would be, so long names line up: "-b,
  // --boot <BOOT>" above "    --json".
  std::string out = arg.short_name() ? fmt::format("-{}", arg.short_name()) : "  ";
  if (!arg.long_name().empty()) out += (arg.short_name() ? ", --" : "  --") + arg.long_name();
  if (arg.kind() == ArgKind::option) out += " <" + arg.value_name() + ">";
  return out;
}

std::string positional_left(const Arg& arg) {
  std::string name = "<" + arg.value_name() + ">";
  // Square brackets mark an optional positional: "[FILE]..." for one that also takes several
  // words.
  if (!arg.is_required()) name = "[" + arg.value_name() + "]";
  return arg.is_multiple() ? name + "..." : name;
}

// " [default: 10]", " [possible values: a, b]"
std::string value_notes(const Arg& arg) {
  std::string out;
  // An empty default gets no note, as there would be nothing to show after the colon.
  if (const std::string* fallback = arg.default_value(); fallback && !fallback->empty())
    out += fmt::format("[default: {}]", *fallback);
  if (!arg.value().possible_values.empty()) {
    if (!out.empty()) out += ' ';
    out += fmt::format("[possible values: {}]", fmt::join(arg.value().possible_values, ", "));
  }
  return out;
}

std::string arg_text(const Arg& arg, bool long_form) {
  // The long form falls back to the short help when no long help was set.
  std::string text = long_form && !arg.long_help().empty() ? arg.long_help() : arg.help();
  std::string notes = value_notes(arg);
  if (notes.empty()) return text;
  if (text.empty()) return notes;
  // Notes after several paragraphs get a paragraph of their own.
  return text + (text.find("\n\n") != std::string::npos ? "\n\n" : " ") + notes;
}

// Tells whether --help has more to say than -h, which decides the hint on the help option.
bool has_long_texts(CommandPath path, const std::vector<const Arg*>& args) {
  if (!path.back()->long_about().empty()) return true;
  return std::ranges::any_of(args, [](const Arg* arg) { return !arg->long_help().empty(); });
}

void section(std::string& out, std::string_view title, const std::vector<Entry>& entries,
             bool next_line) {
  // A section without entries leaves no heading behind.
  if (entries.empty()) return;
  // The blank line goes between sections only; help puts its own before the first.
  if (!out.empty()) out += '\n';
  out += fmt::format("{}:\n", title);
  std::size_t width = 0;
  // The longest left part sets the column. With "-b, --boot <BOOT>" (17) and "    --json" (10),
  // the second is padded by 7 before the two-space gap.
  for (const Entry& entry : entries) width = std::max(width, entry.left.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (!next_line) {
      if (entry.text.empty())
        out += fmt::format("  {}\n", entry.left);
      else
        out += fmt::format("  {:<{}}  {}\n", entry.left, width, entry.text);
      continue;
    }
    if (i > 0) out += '\n';
    out += fmt::format("  {}\n", entry.left);
    std::string_view rest = entry.text;
    // Goes line by line to indent each one. Blank lines are written without indentation, so
    // "a\n\nb" stays two paragraphs, and a final newline adds no extra line.
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      out += line.empty() ? "\n" : fmt::format("          {}\n", line);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
}

}  // namespace

std::vector<const Arg*> inherited_globals(CommandPath path) {
  std::vector<const Arg*> out;
  // The bound excludes the last command, and writing it as i + 1 avoids an unsigned wrap when the
  // path is empty. Outer commands come first.
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    for (const Arg& arg : path[i]->args())
      if (arg.is_global()) out.push_back(&arg);
  return out;
}

std::string usage(CommandPath path) {
  const Command& command = *path.back();
  std::string out;
  for (const Command* step : path) out += (out.empty() ? "" : " ") + step->name();
  std::vector<const Arg*> args = inherited_globals(path);
  for (const Arg& arg : command.args()) args.push_back(&arg);
  // Optional flags and options collapse into one [OPTIONS], while required ones are spelled out
  // after it. The built-in help and version flags do not count here.
  bool optional_options = std::ranges::any_of(args, [](const Arg* arg) {
    return arg->kind() != ArgKind::positional && !arg->is_required();
  });
  if (optional_options) out += " [OPTIONS]";
  for (const Arg* arg : args)
    if (arg->kind() != ArgKind::positional && arg->is_required()) out += " " + arg->display();
  for (const Arg* arg : command.positionals()) out += " " + positional_left(*arg);
  if (!command.subcommands().empty())
    out += command.requires_subcommand() ? " <COMMAND>" : " [COMMAND]";
  return out;
}

std::string help(CommandPath path, bool long_form) {
  const Command& command = *path.back();
  std::vector<const Arg*> options;
  for (const Arg& arg : command.args())
    if (arg.kind() != ArgKind::positional) options.push_back(&arg);
  for (const Arg* arg : inherited_globals(path)) options.push_back(arg);
  std::vector<const Arg*> positionals = command.positionals();

  std::vector<const Arg*> all = options;
  all.insert(all.end(), positionals.begin(), positionals.end());
  // The two tests differ on purpose of layout: a long about alone makes the hint appear but keeps
  // two columns, while a long argument help also moves the texts below their entries in the long
  // form.
  bool long_texts = has_long_texts(path, all);
  bool next_line = long_form && std::ranges::any_of(
                                    all, [](const Arg* arg) { return !arg->long_help().empty(); });

  std::string out;
  const std::string& about =
      long_form && !command.long_about().empty() ? command.long_about() : command.about();
  if (!about.empty()) out += about + "\n\n";
  out += fmt::format("Usage: {}\n", usage(path));

  // Collected apart from the header, so that section sees an empty string and puts no blank line
  // before the first heading.
  std::string sections;
  std::vector<Entry> commands;
  for (const Command& sub : command.subcommands()) commands.push_back({sub.name(), sub.about()});
  if (!commands.empty()) commands.push_back({"help", std::string(help_command_about)});
  // Command entries keep two columns in both forms, since they carry only the short about.
  section(sections, "Commands", commands, false);

  std::vector<Entry> arguments;
  for (const Arg* arg : positionals)
    arguments.push_back({positional_left(*arg), arg_text(*arg, long_form)});
  section(sections, "Arguments", arguments, next_line);

  std::vector<Entry> option_entries;
  for (const Arg* arg : options)
    option_entries.push_back({option_left(*arg), arg_text(*arg, long_form)});
  std::string help_text(help_about);
  if (long_texts)
    help_text += long_form ? " (see a summary with '-h')" : " (see more with '--help')";
  // Added for each command, so the Options section is never empty and the text ends in a newline.
  option_entries.push_back({"-h, --help", help_text});
  if (!command.version().empty())
    option_entries.push_back({"-V, --version", std::string(version_about)});
  section(sections, "Options", option_entries, next_line);

  return out + "\n" + sections;
}

}  // namespace args
