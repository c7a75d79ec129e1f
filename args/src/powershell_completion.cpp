/*
 * Writes a PowerShell completion script from the flattened command tree. The script works out at
 * run time which command the typed line has reached, as a key of names joined by ";", and a switch
 * with one case per node offers that node's options, subcommands and positional words. The keys
 * written here and those built by the script must have the same form, or no case matches.
 */
#include <fmt/format.h>

#include "shell_writers.hpp"

namespace args::completion {

namespace {

std::string powershell_quoted(std::string_view text) {
  return single_quoted(text, "''");
}

// PowerShell refuses an empty tool tip; the word itself stands in.
std::string result(std::string_view text, std::string_view kind, std::string_view help) {
  return fmt::format(
      "            [CompletionResult]::new({0}, {0}, [CompletionResultType]::{1}, {2})\n",
      powershell_quoted(text), kind, powershell_quoted(help.empty() ? text : help));
}

}  // namespace

// Needs at least one node, with a path that is not empty, since the first node's first name starts
// the key. For "tool group l" the generated loop stops at "l", the word being completed, and the
// key is "tool;group". It also stops at the first word starting with "-".
std::string powershell_script(const std::vector<Node>& nodes, std::string_view binary) {
  std::string out = fmt::format(
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n"
      "\n"
      "Register-ArgumentCompleter -Native -CommandName {0} -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n"
      "    $commandElements = $commandAst.CommandElements\n"
      "    $command = @(\n"
      "        {1}\n"
      "        for ($i = 1; $i -lt $commandElements.Count; $i++) {{\n"
      "            $element = $commandElements[$i]\n"
      "            if ($element -isnot [StringConstantExpressionAst] -or\n"
      "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n"
      "                $element.Value.StartsWith('-') -or\n"
      "                $element.Value -eq $wordToComplete) {{\n"
      "                break\n"
      "            }}\n"
      "            $element.Value\n"
      "        }}) -join ';'\n"
      "\n"
      "    $completions = @(switch ($command) {{\n",
      powershell_quoted(binary), powershell_quoted(nodes.front().path.front()));
  for (const Node& node : nodes) {
    out += fmt::format("        {} {{\n", powershell_quoted(node_key(node, ";")));
    for (const Option& option : node.options) {
      // A short name of zero means there is none. Short and long forms become separate entries
      // with the same help.
      if (option.short_name)
        out += result(fmt::format("-{}", option.short_name), "ParameterName", option.help);
      if (!option.long_name.empty())
        out += result("--" + option.long_name, "ParameterName", option.help);
    }
    for (const Word& sub : node.subcommands) out += result(sub.name, "ParameterValue", sub.help);
    for (const Positional& positional : node.positionals)
      for (const std::string& word : positional.words) out += result(word, "ParameterValue", "");
    out += "            break\n        }\n";
  }
  // This text does not pass through fmt::format, so its braces are single, unlike the doubled ones
  // above.
  out +=
      "    })\n"
      "\n"
      "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
      "        Sort-Object -Property ListItemText\n"
      "}\n";
  return out;
}

}  // namespace args::completion
