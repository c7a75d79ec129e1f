/*
 * Supplies a host, a fake desktop, the box's peer and helpers that turn one JSON request into the
 * text of its answer. A request goes from request to start, which hands it to the host's bridge
 * under a window's label, and then to finish, which waits for the answer. The peer's handler
 * shares box_answer and holding with the test under box_mutex. At the end the gate has to open
 * before the fixture settles, or a held request could not finish.
 */
#pragma once
// The bridge's command on a host over the fakes, with a loopback HTTPS peer
// standing in for the print box behind the relay host. Requests go through
// the real command as the page sends them; blocking work runs on test
// threads that the fixture settles.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/base64.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/state.hpp"
#include "corvane/testing/fake_host.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::printer_lan::testing {

namespace fs = std::filesystem;
using corvane::testing::PeerRequest;
using corvane::testing::PeerResponse;
using nlohmann::json;

inline const std::string own_page = std::string(platform::local_origin) + "/index.html";
inline const std::string box_file = std::string(43, 'F');
inline const std::string download_url =
    "https://relay.test:16667/printer3d/app/download/" + box_file;

// Waits for a condition that another thread makes true (a guard against a
// hang, not a measurement).
template <class Condition>
bool until(Condition condition) {
  // The steady clock keeps the 30 seconds independent of changes to the system time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A file that cannot be opened reads as an empty string. Binary mode leaves line endings as they
// are.
inline std::string content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string base64_of(const std::string& text) {
  return base64::encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // With an error code, a folder that is missing gives an empty list and no exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so tests can compare only sorted names.
  std::ranges::sort(names);
  return names;
}

struct BridgeFixture : ::testing::Test {
  BridgeFixture() {
    app->manage(std::make_shared<PrinterLanState>());
    EXPECT_TRUE(add_printer_commands(*app).has_value());
    app->settings.relay_host = "relay.test";
    // Leads relay.test on port 16667, the pair that download_url names, to the loopback peer.
    app->settings.network = peer.seam_for("relay.test", 16667);
    app->spawn_blocking = tasks.spawner();
  }
  ~BridgeFixture() override {
    release.open();
    // Ends every session, and with them the connections' reading tasks.
    bind_account(app->states, std::nullopt);
    settle();
  }

  void settle() {
    // Tasks can leave work for the UI loop and that work can start new tasks, so both steps repeat
    // until a drain finds nothing. If the first drain returns 3, the tasks are settled and the
    // loop drained once more at least.
    do tasks.settle();
    while (fakes.loop.drain() != 0);
  }

  // What the box answers next; `respond` may hold it.
  void serve(PeerResponse next) {
    std::lock_guard lock(box_mutex);
    box_answer = std::move(next);
  }
  // From now on the box takes each request and says nothing until `release` opens.
  void hold_answers() {
    std::lock_guard lock(box_mutex);
    holding = true;
  }
  PeerResponse respond(const PeerRequest&) {
    bool hold = false;
    {
      // Copied so that the lock is free during the wait; otherwise serve and hold_answers would
      // block until the gate opens.
      std::lock_guard lock(box_mutex);
      hold = holding;
    }
    if (hold) {
      ++held_requests;
      release.wait();
    }
    // Read after the wait, so a serve() made while a request is held decides what that request
    // gets.
    std::lock_guard lock(box_mutex);
    return box_answer;
  }

  // Defaults go in only where the member is absent, so a test can pass a wrong type or null for
  // the id or the account.
  static json request(const std::string& action, json members = json::object()) {
    members["action"] = action;
    if (!members.contains("id")) members["id"] = "req-1";
    if (!members.contains("accountUuid")) members["accountUuid"] = "acc-1";
    return members;
  }
  // Returns without waiting, so a test can have several requests under way. The window is opened
  // on the program's own page at first use and found by its label afterwards.
  corvane::testing::PendingCall start(json request, const std::string& label = "main") {
    auto window = fakes.windows.find(label);
    if (!window) {
      platform::WindowConfig config;
      config.label = label;
      config.url = own_page;
      window = fakes.windows.open(std::move(config));
    }
    return {*app->bridge, "printer_lan", {{"request", std::move(request)}}, window};
  }
  std::string finish(const corvane::testing::PendingCall& pending) {
    const auto answer = pending.wait(&fakes.loop);
    // A wait without a result yields plain text, so the test's comparison fails and shows it.
    return answer ? corvane::testing::answer_text(*answer) : "never answered";
  }
  // The answer's JSON text or the refusal.
  std::string call(json request, const std::string& label = "main") {
    return finish(start(std::move(request), label));
  }
  json answer_json(json request) {
    const std::string text = call(std::move(request));
    // Parses without exceptions. A refusal is plain text, not JSON, so it becomes a discarded
    // value and the failure prints the refusal.
    const auto parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << text;
    return parsed;
  }
  // A new session's id, or "" after a failure.
  std::string open(const std::string& account = "acc-1", const std::string& host = "192.168.1.20") {
    const json answer = answer_json(request("open", {{"host", host}, {"accountUuid", account}}));
    return answer.is_object() && answer.contains("sessionId")
               ? answer["sessionId"].get<std::string>()
               : "";
  }
  std::string on(const std::string& session, const std::string& action,
                 json members = json::object()) {
    members["sessionId"] = session;
    return call(request(action, std::move(members)));
  }

  std::shared_ptr<PrinterLanState> state() { return app->states.find<PrinterLanState>(); }
  // A copy taken under the lock: its account and table stay as they were, so call again after each
  // change. The sessions in it are the live ones.
  Bridge bridge() {
    return state()->bridge.with([](Bridge& bridge) { return bridge; }).value();
  }
  fs::path sessions_folder() const { return root.path() / "local" / "printer-lan"; }

  // The order of the members matters. fakes needs root, app needs desktop, and the peer needs ca
  // and the box members its handler uses; tasks comes last and so is destroyed first.
  corvane::testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  corvane::testing::Gate release;
  std::mutex box_mutex;
  PeerResponse box_answer{200, {}, "print"};
  bool holding = false;
  std::atomic<int> held_requests{0};
  corvane::testing::TestCa ca;
  corvane::testing::HttpsPeer peer{
      ca, {"relay.test"}, [this](const PeerRequest& request) { return respond(request); }};
  std::unique_ptr<host::Host> app = corvane::testing::fake_host(&desktop);
  corvane::testing::TaskThreads tasks;
};

}  // namespace corvane::printer_lan::testing
