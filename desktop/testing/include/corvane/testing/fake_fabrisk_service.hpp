#pragma once
// The fake workbench service installed for a test: a temporary install
// folder holding the fake program as the real one's file
// ("fabrisk-runtime/fabrisk-service/fabrisk-service.exe"), the script it
// follows and the log it writes (see testing/fake_fabrisk_service). Test
// programs that use it define CORVANE_FAKE_FABRISK_SERVICE as the built
// fake's path. The test thread only.

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::testing {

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

// Waits until the child `pid` has ended, without reaping it.
inline bool ended_unreaped(int pid) {
  return eventually([pid] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  });
}

class FakeFabriskService {
 public:
  FakeFabriskService() {
    std::filesystem::create_directories(service_dir());
    std::filesystem::copy_file(CORVANE_FAKE_FABRISK_SERVICE, program());
  }

  const std::filesystem::path& install_dir() const { return install_.path(); }
  std::filesystem::path service_dir() const {
    return install_.path() / "fabrisk-runtime" / "fabrisk-service";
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
  // Lets a service scripted to hold (`"hold_until": "go"`) print.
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
  bool logged(const std::string& name, std::size_t count = 1) const {
    return events(name).size() >= count;
  }
  // The `index`th event `name`, once the fake has logged it (it logs some
  // only after the output a launch already answered from).
  nlohmann::json awaited(const std::string& name, std::size_t index = 0) const {
    if (!eventually([&] { return logged(name, index + 1); })) return nlohmann::json::object();
    return events(name)[index];
  }
  // The process ids of the fake's starts, oldest first.
  std::vector<int> started_pids() const {
    std::vector<int> pids;
    for (const auto& event : events("start")) pids.push_back(event["pid"].get<int>());
    return pids;
  }

 private:
  TempDir install_;
};

}  // namespace corvane::testing
