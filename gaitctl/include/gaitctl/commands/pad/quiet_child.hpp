#pragma once
// A system tool run for its exit status alone (`systemctl`, `bluetoothctl`):
// looked up on PATH, started with its arguments directly (no shell), its
// input, output and error on the null device, the default signal mask and
// actions, and waited for.
//
// True only for exit status 0; a tool that cannot be started counts as a
// failure. Any thread; blocks until the child ends.
#include <initializer_list>
#include <string_view>

namespace gaitctl {

bool run_quietly(std::initializer_list<std::string_view> argv);

}  // namespace gaitctl
