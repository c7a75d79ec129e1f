/*
 * Writes an elvish completer that looks up the current command in a map from command keys to
 * blocks of candidates. A key is the command's path joined with semicolons, such as gaitctl;logs.
 */
#include <fmt/format.h>

#include "shell_writers.hpp"

namespace args::completion {

namespace {

std::string elvish_quoted(std::string_view text) {
  // Elvish writes a single quote inside a single-quoted string as two.
  return single_quoted(text, "''");
}

}  // namespace

std::string elvish_script(const std::vector<Node>& nodes, std::string_view binary) {
  // The slice leaves out the program name and the word being typed, and the loop stops at the
  // first option. The key starts from the root's own name rather than from the binary's, and must
  // be built just as the node keys below are.
  std::string out = fmt::format(
      "use builtin;\n"
      "use str;\n"
      "\n"
      "set edit:completion:arg-completer[{0}] = {{|@words|\n"
      "    fn cand {{|text desc|\n"
      "        edit:complex-candidate $text &display=$text' '$desc\n"
      "    }}\n"
      "    var command = {1}\n"
      "    for word $words[1..-1] {{\n"
      "        if (str:has-prefix $word '-') {{\n"
      "            break\n"
      "        }}\n"
      "        set command = $command';'$word\n"
      "    }}\n"
      "    var completions = [\n",
      binary, elvish_quoted(nodes.front().path.front()));
  for (const Node& node : nodes) {
    out += fmt::format("        &{}= {{\n", elvish_quoted(node_key(node, ";")));
    for (const Option& option : node.options) {
      if (option.short_name)
        out += fmt::format("            cand -{} {}\n", option.short_name, elvish_quoted(option.help));
      if (!option.long_name.empty())
        out += fmt::format("            cand --{} {}\n", option.long_name, elvish_quoted(option.help));
    }
    for (const Word& sub : node.subcommands)
      out += fmt::format("            cand {} {}\n", sub.name, elvish_quoted(sub.help));
    // Fixed words have no help line, so the word doubles as its own description.
    for (const Positional& positional : node.positionals)
      for (const std::string& word : positional.words)
        out += fmt::format("            cand {} {}\n", word, elvish_quoted(word));
    out += "        }\n";
  }
  out += "    ]\n    $completions[$command]\n}\n";
  return out;
}

}  // namespace args::completion
