/*
 * Writes a zsh completion script from the flattened command tree. One main function holds nested
 * _arguments calls, a level for each command, and small helper functions list the subcommands of
 * the commands that have them. Option and positional specs are built as plain text, escaped for
 * _arguments, and only then quoted for the shell; the two steps must stay in that order.
 */
#include <fmt/format.h>

#include "shell_writers.hpp"

namespace args::completion {

namespace {

std::string zsh_quoted(std::string_view text) {
  return single_quoted(text, "'\\''");
}

// Inside an _arguments description: brackets and colons are syntax.
std::string described(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A fixed list of words wins over file completion. The words are joined by spaces without
// escaping, so one containing a space would be split.
std::string action(bool path, const std::vector<std::string>& words) {
  if (!words.empty()) return fmt::format("({})", fmt::join(words, " "));
  return path ? "_files" : "_default";
}

// Dashes become underscores after the path is joined: the path "my-tool", "group" gives
// "_my_tool__group". The main function, the helpers and the calls to them take their names from
// here, so they agree.
std::string function_name(const Node& node) {
  std::string out = "_" + node_key(node, "__");
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

// Each spec ends with a backslash and a newline, so the generated _arguments call runs on over
// many lines and the "&& ret=0" after it still belongs to the same command.
std::string option_specs(const Node& node) {
  std::string out;
  for (const Option& option : node.options) {
    std::vector<std::string> names;
    if (option.short_name) names.push_back(std::string("-") + option.short_name);
    if (!option.long_name.empty()) names.push_back("--" + option.long_name);
    // Both spellings get a full spec of their own. An option -s, --socket taking a path gives
    // "-s+[...]:socket:_files" and "--socket=[...]:socket:_files". A name of two characters can
    // only be the short one.
    for (const std::string& name : names) {
      std::string entry = name;
      // A short option's value may be glued to it or follow; a long one's follows "=" or a space.
      if (option.takes_value) entry += name.size() == 2 ? "+" : "=";
      entry += "[" + described(option.help) + "]";
      if (option.takes_value)
        entry += fmt::format(":{}:{}", option.long_name.empty() ? name : option.long_name,
                             action(option.path, option.words));
      out += zsh_quoted(entry) + " \\\n";
    }
  }
  for (const Positional& positional : node.positionals) {
    // The prefix tells _arguments how often the word may appear: "*:" for any number, ":" for
    // exactly one, "::" for an optional one. Multiple is tested first, so a required multiple
    // positional is written like an optional one.
    std::string entry = positional.multiple ? "*:" : (positional.required ? ":" : "::");
    entry += fmt::format("{} -- {}:{}", positional.value_name, described(positional.help),
                         action(positional.path, positional.words));
    out += zsh_quoted(entry) + " \\\n";
  }
  return out;
}

// The _arguments call of one command and, below it, the dispatch to the
// chosen subcommand, which descends into the next level the same way.
void write_level(const std::vector<Node>& nodes, std::size_t index, std::string& out) {
  const Node& node = nodes[index];
  // Names the state that _arguments sets and the case label that answers it, so both must come
  // from this one key.
  std::string key = node_key(node, "-");
  out += "_arguments \"${_arguments_options[@]}\" : \\\n" + option_specs(node);
  if (!node.subcommands.empty())
    out += fmt::format("\":: :{}_commands\" \\\n\"*::: :->{}\" \\\n", function_name(node), key);
  out += "&& ret=0\n";
  if (node.subcommands.empty()) return;
  // The "*:::" spec narrows words to what follows it, so the script puts the subcommand's name
  // back in front and moves CURRENT by one to keep it on the same word. Doubled braces come out of
  // fmt::format as single ones.
  out += fmt::format(
      "    case $state in\n"
      "    ({0})\n"
      "        words=($line[1] \"${{words[@]}}\")\n"
      "        (( CURRENT += 1 ))\n"
      "        curcontext=\"${{curcontext%:*:*}}:{0}-command-$line[1]:\"\n"
      "        case $line[1] in\n",
      key);
  // Direct children have a path one name longer that starts with this node's path. From "tool",
  // the node "tool group" is taken, while "tool group leaf" is left to the recursive call. The
  // search starts after index, so parents must come before their children in nodes.
  for (std::size_t i = index + 1; i < nodes.size(); ++i) {
    const Node& child = nodes[i];
    if (child.path.size() != node.path.size() + 1 ||
        !std::equal(node.path.begin(), node.path.end(), child.path.begin()))
      continue;
    out += fmt::format("            ({})\n", child.path.back());
    write_level(nodes, i, out);
    out += ";;\n";
  }
  out += "        esac\n    ;;\nesac\n";
}

}  // namespace

// The first node must exist and be the root; its function is the entry point that compdef
// registers.
std::string zsh_script(const std::vector<Node>& nodes, std::string_view binary) {
  const Node& root = nodes.front();
  std::string name = function_name(root);
  std::string out = fmt::format(
      "#compdef {0}\n"
      "\n"
      "autoload -U is-at-least\n"
      "\n"
      "{1}() {{\n"
      "    typeset -A opt_args\n"
      "    typeset -a _arguments_options\n"
      "    local ret=1\n"
      "\n"
      "    if is-at-least 5.2; then\n"
      "        _arguments_options=(-s -S -C)\n"
      "    else\n"
      "        _arguments_options=(-s -C)\n"
      "    fi\n"
      "\n"
      "    local context curcontext=\"$curcontext\" state line\n",
      binary, name);
  write_level(nodes, 0, out);
  out += "}\n";
  for (const Node& node : nodes) {
    if (node.subcommands.empty()) continue;
    std::string function = function_name(node) + "_commands";
    // The generated guard defines the helper only if no function of that name exists, so a user
    // can supply a different one.
    out += fmt::format("\n(( $+functions[{0}] )) ||\n{0}() {{\n    local commands; commands=(\n",
                       function);
    for (const Word& sub : node.subcommands)
      out += zsh_quoted(sub.name + ":" + described(sub.help)) + " \\\n";
    out += fmt::format("    )\n    _describe -t commands {} commands \"$@\"\n}}\n",
                       zsh_quoted(node_key(node, " ") + " commands"));
  }
  // When zsh autoloads the file as the completion function, the script calls the function at once;
  // when it is sourced, it registers the function with compdef instead.
  out += fmt::format(
      "\nif [ \"$funcstack[1]\" = \"{0}\" ]; then\n"
      "    {0} \"$@\"\n"
      "else\n"
      "    compdef {0} {1}\n"
      "fi\n",
      name, binary);
  return out;
}

}  // namespace args::completion
