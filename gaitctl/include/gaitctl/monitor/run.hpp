#pragma once
// The monitor command: line output when asked for JSON or when standard
// output is not a terminal, else the full screen, which subscribes to the
// robot state (a failure is shown, not fatal), starts the reader threads,
// takes the terminal and runs the screen loop until q, Esc or Ctrl+C (exit
// 0), the robot stream's end (its text, status 3) or a terminal failure
// ("terminal error: …", status 1). The terminal is given back in every case.
//
// Main thread; blocking. Reader threads are left to end with the process.
#include <gaitctl/tool_error.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace gaitctl::monitor {

struct Sockets {
  std::filesystem::path robot, pad, tof, media;
};

ToolResult<void> run(const Sockets& sockets, std::uint32_t hz, bool json);

// The screen thread's longest wait for a message: 1 / (5 × min(hz, 200)) s,
// 200 ms when hz is 0.
std::chrono::microseconds message_wait(std::uint32_t hz);

}  // namespace gaitctl::monitor
