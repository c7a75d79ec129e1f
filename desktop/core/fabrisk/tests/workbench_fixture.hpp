#pragma once
// The workbench tests' install folder: the fake service copied in as the
// real program's file, its script, its log, and the workbench state the
// launches run on, with waits short enough that no test sits them out.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/fabrisk/service.hpp"
#include "corvane/fabrisk/session.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::fabrisk::testing {

// Polls `holds` until it does, for at most `patience` (a guard against a
// hang, not a measure); whether it came to hold.
inline bool eventually(const std::function<bool()>& holds,
                       std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Whether a child of this process with `pid` still exists (reaped ones do not).
inline bool process_exists(int pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

struct WorkbenchFixture : ::testing::Test {
  WorkbenchFixture() {
    std::filesystem::create_directories(service_dir());
    std::filesystem::copy_file(CORVANE_FAKE_FABRISK_SERVICE, program());
    limits.ready_wait = std::chrono::seconds(20);
    limits.ready_poll = std::chrono::milliseconds(5);
    limits.stop_grace = std::chrono::seconds(20);
    limits.stop_poll = std::chrono::milliseconds(2);
  }

  std::filesystem::path service_dir() const {
    return install.path() / "fabrisk-runtime" / "fabrisk-service";
  }
  std::filesystem::path program() const { return service_dir() / "fabrisk-service.exe"; }

  void script(const nlohmann::json& what) const {
    std::ofstream(service_dir() / "script.json") << what.dump();
  }
  // A ready line naming the page on the workspace port with its real realm.
  static std::string good_line() {
    return R"({"type":"fabrisk:ready","url":"http://127.0.0.1:{port:workspace}/workspace/",)"
           R"("access":[{"role":"workspace","port":{port:workspace},"realm":"{realm:workspace}"}]})"
           "\n";
  }
  void release() const { std::ofstream(service_dir() / "go"); }

  // Every event the fake logged so far, oldest first.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> events;
    std::ifstream file(service_dir() / "service.log");
    for (std::string line; std::getline(file, line);) {
      auto event = nlohmann::json::parse(line, nullptr, false);
      if (!event.is_discarded()) events.push_back(std::move(event));
    }
    return events;
  }
  std::vector<nlohmann::json> events(const std::string& name) const {
    std::vector<nlohmann::json> found;
    for (auto& event : log())
      if (event.value("event", "") == name) found.push_back(event);
    return found;
  }
  // The process ids of the fake's starts, oldest first.
  std::vector<int> started_pids() const {
    std::vector<int> pids;
    for (const auto& event : events("start")) pids.push_back(event["pid"].get<int>());
    return pids;
  }
  bool logged(const std::string& name, std::size_t count = 1) const {
    return events(name).size() >= count;
  }
  // The `index`th event `name`, once the fake has logged it (it logs some
  // only after the output the launch already answered from).
  nlohmann::json awaited(const std::string& name, std::size_t index = 0) const {
    if (!eventually([&] { return logged(name, index + 1); })) return nlohmann::json::object();
    return events(name)[index];
  }
  // Waits until the child `pid` has ended, without reaping it.
  static bool ended_unreaped(int pid) {
    return eventually([pid] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid;
    });
  }

  Result<SessionJson> launch(const std::string& account) {
    const auto generation = bind_account(*runtime.session, account);
    if (!generation) return std::unexpected(generation.error());
    return launch_at(account, *generation);
  }
  Result<SessionJson> launch_at(const std::string& account, std::uint64_t generation) {
    return launch_service(starter ? *starter : processes, install.path(), account, *runtime.service,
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

  corvane::testing::TempDir install;
  platform::linux_desktop::PosixProcesses processes;
  platform::Processes* starter = nullptr;  // another facility to start through
  Runtime runtime;
  Limits limits;
};

}  // namespace corvane::fabrisk::testing
