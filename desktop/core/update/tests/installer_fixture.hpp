#pragma once
// The update's commands on a host over fake windows, a real data folder, a
// loopback peer standing in for both trusted update hosts, a test clock, a
// key pair of the test's own, and a recorder in place of the installer
// start and of the program's exit. Commands run on threads of their own, as
// on the asynchronous runtime; `call` waits for the answer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/fake_host.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/update/installer_state.hpp"
#include "corvane/update/update_commands.hpp"
#include "test_signer.hpp"

namespace corvane::update::test_keys {

namespace fs = std::filesystem;

inline const std::string own_page = std::string(platform::local_origin) + "/index.html";

// A host over `desktop` with the update's states and commands, as start-up registers them.
inline std::unique_ptr<host::Host> update_host(platform::Desktop& desktop) {
  auto app = corvane::testing::fake_host(&desktop);
  EXPECT_TRUE(add_update_commands(*app).has_value());
  return app;
}

struct InstallerFixture : ::testing::Test {
  struct Started {
    fs::path program;
    std::string contents;
    std::vector<std::string> args;
  };

  InstallerFixture() {
    app->settings.network = peer.seam_for("harrowin.cn");
    app->settings.network.routes.push_back(peer.seam_for("file.harrowin.cn").routes[0]);
    app->spawn_blocking = tasks.spawner();
    fakes.windows.open({.label = "main", .url = own_page});
    updates = app->states.find<InstallerUpdates>();
    updates->public_key = signer.public_key();
    updates->clock = [this] {
      std::lock_guard lock(mutex);
      now += tick;
      return now;
    };
    updates->start_process =
        [this](platform::Processes& processes, const fs::path& program, std::string_view contents,
               const std::vector<std::string>& args) -> Result<std::unique_ptr<platform::Process>> {
      std::lock_guard lock(mutex);
      if (start_failure) return corvane::fail(*start_failure);
      started.push_back({program, std::string(contents), args});
      // A pretended installer that has already run to its end.
      auto process = processes.start({.program = program, .args = args});
      fakes.processes.started().back()->end();
      return process;
    };
    updates->exit_program = [this](host::Host&) {
      std::lock_guard lock(mutex);
      ++exits;
    };
  }
  ~InstallerFixture() override { tasks.settle(); }

  // Starts `command` from the window `label` at `url` and returns at once.
  testing::PendingCall start(const std::string& command, nlohmann::json args,
                             const std::string& label = "main", const std::string& url = own_page) {
    auto window = fakes.windows.fake(label);
    if (window)
      window->set_url(url);
    else
      window = fakes.windows.open({.label = label, .url = url});
    return {*app->bridge, command, std::move(args), window};
  }
  // The JSON answer as text, or the rejection's text.
  static std::string finish(const testing::PendingCall& pending) {
    const auto answer = pending.wait();
    return answer ? testing::answer_text(*answer) : "never answered";
  }
  std::string call(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                   const std::string& label = "main", const std::string& url = own_page) {
    return finish(start(command, std::move(args), label, url));
  }
  void advance(std::chrono::milliseconds step) {
    std::lock_guard lock(mutex);
    now += step;
  }

  // What the peer answers for a path; unknown paths are 404.
  void serve(const std::string& path, testing::PeerResponse response) {
    std::lock_guard lock(mutex);
    answers[path] = std::move(response);
  }
  // An installer and its ".sig" beside it.
  void publish(const std::string& path, const std::string& contents) {
    serve(path, {.body = contents});
    serve(path + ".sig", {.body = signer.signature(contents)});
  }
  // Downloads and prepares `name` through the bridge; its path.
  fs::path prepare(const std::string& name, const std::string& contents) {
    publish("/releases/" + name, contents);
    const auto answer = call(
        "download_update", {{"url", "https://file.harrowin.cn/releases/" + name}, {"name", name}});
    EXPECT_EQ(answer, nlohmann::json((updates_dir / name).string()).dump());
    return updates_dir / name;
  }
  std::vector<std::string> requested() const {
    std::vector<std::string> targets;
    for (const auto& request : peer.requests()) targets.push_back(request.target);
    return targets;
  }

  // The `update-progress` events delivered so far.
  std::vector<nlohmann::json> progress() {
    fakes.loop.drain();
    std::vector<nlohmann::json> events;
    for (const auto& event : fakes.windows.events())
      if (event.name == "update-progress") events.push_back(event.payload);
    return events;
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& file, const std::string& contents) {
    std::ofstream(file, std::ios::binary) << contents;
  }
  std::vector<std::string> update_files() const {
    std::vector<std::string> names;
    if (fs::exists(updates_dir))
      for (const auto& entry : fs::directory_iterator(updates_dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::PeerResponse answer(const testing::PeerRequest& request) {
    std::function<void()> hold;
    testing::PeerResponse response{.status = 404};
    {
      std::lock_guard lock(mutex);
      if (const auto it = answers.find(request.target); it != answers.end()) response = it->second;
      if (const auto it = holds.find(request.target); it != holds.end()) hold = it->second;
    }
    if (hold) hold();
    return response;
  }

  TestSigner signer;
  corvane::testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  corvane::testing::TestCa ca;
  std::mutex mutex;
  std::map<std::string, testing::PeerResponse> answers;
  // Runs before the peer answers a path (to hold an answer back).
  std::map<std::string, std::function<void()>> holds;
  corvane::testing::HttpsPeer peer{
      ca, {"harrowin.cn", "file.harrowin.cn"}, [this](const testing::PeerRequest& request) {
        return answer(request);
      }};
  std::unique_ptr<host::Host> app = update_host(desktop);
  std::shared_ptr<InstallerUpdates> updates;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  // How far the clock moves each time it is read.
  std::chrono::milliseconds tick{0};
  testing::TaskThreads tasks;
  std::vector<Started> started;
  std::optional<std::string> start_failure;
  int exits = 0;
  fs::path updates_dir = root.path() / "data" / "updates";
};

}  // namespace corvane::update::test_keys
