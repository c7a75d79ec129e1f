#pragma once
// `gaitctl configure` without --list: the full-screen editor of the
// parameter file, its save, and then the restarts or the policy reload that
// bring the saved values into effect (or the commands still to run).
//
// Main thread; owns the terminal while the editor runs, then waits for
// systemctl and for gaitd. Fails without a terminal on standard output, with
// the library's text when the file cannot be opened, with "terminal: …"
// when drawing fails, and when systemctl cannot run or fails; a failed write
// stays on the screen and a failed reload is a printed line.
#include <filesystem>

#include <zorl/error.hpp>

namespace gaitctl::configure {

zorl::Result<void> run_editor(const std::filesystem::path& file,
                              const std::filesystem::path& robot_socket);

}  // namespace gaitctl::configure
