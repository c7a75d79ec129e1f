/*
 * Writes a bash completion function and the complete line that registers it. The script replays
 * the words before the cursor to find the command they lead to, keeps it in cmd as a state name,
 * then offers what can be typed at that command. State names come from state_name both where cmd
 * is set and where it is matched, so the two agree. The first node must be the root, since it
 * names the function and the starting state.
 */
#include <fmt/format.h>

#include <algorithm>

#include "shell_writers.hpp"

namespace args::completion {

namespace {

// The bash function's name for a command: _gaitctl, _gaitctl__robot__look.
std::string state_name(const Node& node) {
  // The result has no leading underscore; bash_script adds one for the function's name alone.
  // Hyphens become underscores, so gaitctl with look-at gives gaitctl__look_at.
  std::string out;
  for (const std::string& name : node.path) {
    if (!out.empty()) out += "__";
    for (char c : name) out += c == '-' ? '_' : c;
  }
  return out;
}

// Positionals add something only when they accept a fixed set of words. The result is read by
// compgen -W, which splits it at spaces.
std::string words_of(const Node& node) {
  std::vector<std::string> words;
  for (const Option& option : node.options) {
    if (option.short_name) words.push_back(std::string("-") + option.short_name);
    if (!option.long_name.empty()) words.push_back("--" + option.long_name);
  }
  for (const Word& sub : node.subcommands) words.push_back(sub.name);
  for (const Positional& positional : node.positionals)
    words.insert(words.end(), positional.words.begin(), positional.words.end());
  return fmt::format("{}", fmt::join(words, " "));
}

}  // namespace

std::string bash_script(const std::vector<Node>& nodes, std::string_view binary) {
  std::string function = "_" + state_name(nodes.front());
  std::string out = fmt::format(
      "{0}() {{\n"
      "    local i cur prev opts cmd skip\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    cmd=\"{1}\"\n"
      "    skip=0\n"
      "\n"
      "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "        if [[ ${{skip}} == 1 ]]; then\n"
      "            skip=0\n"
      "            continue\n"
      "        fi\n"
      "        case \"${{cmd}},${{COMP_WORDS[i]}}\" in\n",
      function, state_name(nodes.front()));
  for (const Node& node : nodes)
    for (const Word& sub : node.subcommands) {
      // This node carries just a path, which is all state_name reads. The case label keeps the
      // word as typed while the state is rewritten: gaitctl,look-at sets cmd to gaitctl__look_at.
      Node child{node.path, {}, {}, {}};
      child.path.push_back(sub.name);
      out += fmt::format(
          "            {},{})\n                cmd=\"{}\"\n                continue\n              "
          "  ;;\n",
          state_name(node), sub.name, state_name(child));
    }
  // The word after one of these options is skipped, so in "--socket logs" the word logs is not
  // taken for a subcommand.
  std::vector<std::string> takes_value = value_options(nodes);
  out += "        esac\n";
  // An empty list would leave a case branch with no pattern, which bash rejects as a syntax error.
  if (!takes_value.empty())
    out += fmt::format(
        "        case \"${{COMP_WORDS[i]}}\" in\n"
        "            {})\n"
        "                skip=1\n"
        "                ;;\n"
        "        esac\n",
        fmt::join(takes_value, "|"));
  out += "    done\n\n    case \"${cmd}\" in\n";
  for (const Node& node : nodes) {
    out += fmt::format("        {})\n            opts=\"{}\"\n", state_name(node), words_of(node));
    out += "            case \"${prev}\" in\n";
    for (const Option& option : node.options) {
      if (!option.takes_value) continue;
      std::vector<std::string> names;
      if (!option.long_name.empty()) names.push_back("--" + option.long_name);
      if (option.short_name) names.push_back(std::string("-") + option.short_name);
      // A path gets file names, a fixed set gets its words, and free text gets an empty COMPREPLY.
      std::string reply = option.path            ? "compgen -f -- \"${cur}\""
                          : option.words.empty() ? std::string()
                                                 : fmt::format("compgen -W \"{}\" -- \"${{cur}}\"",
                                                               fmt::join(option.words, " "));
      out += fmt::format(
          "                {})\n                    COMPREPLY=({})\n                    return 0\n"
          "                    ;;\n",
          fmt::join(names, "|"), reply.empty() ? "" : "$(" + reply + ")");
    }
    out += "            esac\n";
    out += "            COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))\n";
    // File names are appended, so the options and subcommands already in COMPREPLY stay on offer.
    bool paths = std::ranges::any_of(node.positionals, &Positional::path);
    if (paths) out += "            COMPREPLY+=($(compgen -f -- \"${cur}\"))\n";
    out += "            return 0\n            ;;\n";
  }
  out += "    esac\n}\n\n";
  out += fmt::format("complete -F {} -o bashdefault -o default {}\n", function, binary);
  return out;
}

}  // namespace args::completion
