#pragma once
// Command lines the tool prints for the operator to paste into a shell
// (often a root one): every argument that holds anything but plain letters,
// digits and `@%+=:,./_-` is put between single quotes, so a name taken from
// a daemon's records cannot run anything. Running such a command is done
// with the arguments themselves, never through a shell.
//
// Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace gaitctl {

// "patchd" stays as it is; "a b" is "'a b'"; "it's" is "'it'\''s'"; "" is "''".
std::string shell_quoted(std::string_view argument);
// The arguments quoted and joined by single spaces.
std::string shell_command_line(const std::vector<std::string>& arguments);

}  // namespace gaitctl
