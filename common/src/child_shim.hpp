#pragma once
// The first moments of every child. posix_spawn can neither arm the
// parent-death signal nor give glibc's reserved signals their default
// action, so a child starts as a copy of the parent's own program,
// recognised before anything else of it runs: it arms the signal (making
// sure its parent is still the one that started it), resets the reserved
// signals, and only then runs the real program.
//
// The shim's command line: the marker, the process id of the parent it must
// die with in decimal (0: none), then the real argument vector. Descriptor 3 reports an exec
// failure: the errno as 4 bytes; it closes on the exec, so its end of file means the program runs.
namespace zorl::detail {

inline constexpr int SHIM_REPORT_FD = 3;
// Exit status of a shim whose parent was gone before it was armed.
inline constexpr int SHIM_PARENT_GONE = 125;

// The argv[0] that marks the shim.
const char* child_shim_marker();

}  // namespace zorl::detail
