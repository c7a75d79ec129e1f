#pragma once
// Every facility the program's own logic uses, in one bundle of references.
// The Linux layer and the fakes each make one; the bundle lives as long as
// the program (or the test) and owns nothing.

#include "corvane/platform/desktop_services.hpp"
#include "corvane/platform/dialogs.hpp"
#include "corvane/platform/event_loop.hpp"
#include "corvane/platform/processes.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::platform {

struct Desktop {
  Windows& windows;
  EventLoop& loop;
  Dialogs& dialogs;
  KnownFolders& folders;
  CredentialStore& credentials;
  Clipboard& clipboard;
  Shell& shell;
  Power& power;
  DeepLinks& deep_links;
  Registry& registry;
  Processes& processes;
};

}  // namespace corvane::platform
