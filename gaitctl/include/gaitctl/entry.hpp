#pragma once
// The tool's process entry: SIGPIPE back to its default (so `gaitctl … |
// head` ends quietly), the command line read against a fresh tree (refusals
// end the process with status 2, help and version with 0, before any daemon
// is contacted), then the dispatcher, whose failure is printed as
// "error: <message>" and becomes the exit status.
//
// Main thread only; may end the process itself.
namespace gaitctl {

int main_entry(int argc, const char* const* argv);

}  // namespace gaitctl
