#pragma once
// The 3D-print commands on the program's bridge. Each takes the one
// argument `request`, whose types the bridge checks against
// `request_argument()` before anything here runs. The caller's label and
// address are read on the UI thread; the body then runs through the host's
// `spawn_blocking`: its value resolves the page's promise, its failure text
// rejects it. Registration happens at start-up, on the main thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/platform/dialogs.hpp"
#include "corvane/printer3d/box.hpp"
#include "corvane/printer3d/guard.hpp"
#include "corvane/printer3d/mesh_helper.hpp"
#include "corvane/printer3d/request.hpp"
#include "corvane/printer3d/slicer.hpp"
#include "corvane/printer3d/state.hpp"

namespace corvane::printer3d {

// What the commands use of the program. The functions are asked when a
// command runs, since the desktop exists only once the framework is built.
struct PrintHost {
  std::shared_ptr<PrinterState> state;
  // The program's folders; null while there is no desktop.
  std::function<const platform::KnownFolders*()> folders;
  // Work that blocks (files, processes, the box), off the UI thread.
  std::function<void(std::function<void()>)> spawn_blocking;
  // Where the print box is reached.
  std::function<BoxAccess()> box;
  // Where the mesh helper is installed and how it is started.
  std::function<MeshHelperHost()> mesh_helper;
  // The native file dialogs; null while there is no desktop.
  std::function<platform::Dialogs*()> dialogs;
  // Where the slicer search finds its installation roots.
  Environment environment = process_environment;
  // How often a download records its progress in the model's status.
  std::chrono::milliseconds progress_interval{400};
  // How a command is registered: through the program's host, so that a
  // task that throws rejects its call; empty, on the bridge as it is.
  std::function<Result<void>(platform::Command)> add_command{};
};

// What a body is given: the host, the caller as it was when the call came,
// and the request.
struct PrintCall {
  PrintHost host;
  Caller caller;
  Request request;
};

// The printer3d data folder (see `data_dir`), `data_dir_unknown` while
// there is no desktop.
Result<std::filesystem::path> data_folder(const PrintHost& host);

// The scope's model folder (see `model_dir`), `data_dir_unknown` while
// there is no desktop.
Result<std::filesystem::path> model_folder(const PrintCall& call);

using PrintBody = std::function<Result<platform::Answer>(const PrintCall& call)>;

// Registers one command over the common envelope; fails when the name is taken.
Result<void> add_print_command(platform::Bridge& bridge, const PrintHost& host, std::string name,
                               PrintBody body);

// Every 3D-print command the program has.
Result<void> add_print_commands(platform::Bridge& bridge, const PrintHost& host);

}  // namespace corvane::printer3d
