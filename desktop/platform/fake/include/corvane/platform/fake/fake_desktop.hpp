#pragma once
// One of every fake, below a root folder the test owns, and the `Desktop`
// bundle over them.

#include <filesystem>

#include "corvane/platform/desktop.hpp"
#include "corvane/platform/fake/dialogs.hpp"
#include "corvane/platform/fake/processes.hpp"
#include "corvane/platform/fake/services.hpp"
#include "corvane/platform/fake/windows.hpp"

namespace corvane::platform::fake {

struct FakeDesktop {
  explicit FakeDesktop(std::filesystem::path root) : folders(std::move(root)) {}
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  FakeWindows windows;
  FakeEventLoop loop;
  FakeDialogs dialogs;
  FakeKnownFolders folders;
  FakeCredentialStore credentials;
  FakeClipboard clipboard;
  FakeShell shell;
  FakePower power;
  FakeDeepLinks deep_links;
  FakeRegistry registry;
  FakeProcesses processes;

  Desktop desktop() {
    return {windows, loop,  dialogs,    folders,  credentials, clipboard,
            shell,   power, deep_links, registry, processes};
  }
};

}  // namespace corvane::platform::fake
