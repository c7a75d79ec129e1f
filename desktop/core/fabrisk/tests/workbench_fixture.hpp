#pragma once
// The workbench tests' state: the fake service installed, the workbench
// state the launches run on, the real process facility, and waits short
// enough that no test sits them out.

#include <gtest/gtest.h>

#include "corvane/fabrisk/service.hpp"
#include "corvane/fabrisk/session.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/testing/fake_fabrisk_service.hpp"

namespace corvane::fabrisk::testing {

using corvane::testing::ended_unreaped;
using corvane::testing::eventually;
using corvane::testing::process_exists;

struct WorkbenchFixture : ::testing::Test, corvane::testing::FakeFabriskService {
  WorkbenchFixture() {
    limits.ready_wait = std::chrono::seconds(20);
    limits.ready_poll = std::chrono::milliseconds(5);
    limits.stop_grace = std::chrono::seconds(20);
    limits.stop_poll = std::chrono::milliseconds(2);
  }

  Result<SessionJson> launch(const std::string& account) {
    const auto generation = bind_account(*runtime.session, account);
    if (!generation) return std::unexpected(generation.error());
    return launch_at(account, *generation);
  }
  Result<SessionJson> launch_at(const std::string& account, std::uint64_t generation) {
    return launch_service(starter ? *starter : processes, install_dir(), account, *runtime.service,
                          *runtime.session, generation, limits);
  }
  Result<void> stop() {
    const auto generation = bind_account(*runtime.session, std::nullopt);
    if (!generation) return std::unexpected(generation.error());
    return stop_if_current(*runtime.service, *runtime.session, *generation, limits);
  }
  bool slot_empty() {
    return runtime.service
        ->with([](std::optional<RunningService>& recorded) { return !recorded.has_value(); })
        .value_or(false);
  }

  platform::linux_desktop::PosixProcesses processes;
  platform::Processes* starter = nullptr;  // another facility to start through
  Runtime runtime;
  Limits limits;
};

}  // namespace corvane::fabrisk::testing
