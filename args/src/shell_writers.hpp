#pragma once
// One writer per shell, over the flattened tree (its first node is the root).
#include <string>
#include <string_view>
#include <vector>

#include "completion_tree.hpp"

namespace args::completion {

std::string bash_script(const std::vector<Node>& nodes, std::string_view binary);
std::string elvish_script(const std::vector<Node>& nodes, std::string_view binary);
std::string fish_script(const std::vector<Node>& nodes, std::string_view binary);
std::string powershell_script(const std::vector<Node>& nodes, std::string_view binary);
std::string zsh_script(const std::vector<Node>& nodes, std::string_view binary);

// `text` in single quotes, each quote inside written as `inner_quote`
// (POSIX shells: '\'', elvish and PowerShell: '').
std::string single_quoted(std::string_view text, std::string_view inner_quote);

// The function or key name of a node: its path joined by `separator`.
std::string node_key(const Node& node, std::string_view separator);

}  // namespace args::completion
