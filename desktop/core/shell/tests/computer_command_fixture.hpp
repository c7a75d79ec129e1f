#pragma once
// The computer-control command as start-up leaves it over the fakes, with
// a loopback relay under the relay's own host.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "corvane/computer/command.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/outbox.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/setup_hook.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/wss_peer.hpp"

namespace corvane::computer::page_command {

using nlohmann::json;
using platform::ProcessAccess;
using platform::WindowFacts;

constexpr const char* relay_host = "relay.test";
constexpr const char* relay_url = "wss://relay.test/p/abcdefgh/api/computer/agent";
constexpr const char* editor = "c:\\apps\\editor.exe";
constexpr const char* viewer = "c:\\tools\\viewer.exe";
const std::string own_page = std::string(platform::local_origin) + "/index.html";

// The program as start-up leaves it over the fakes, with two applications
// on the desktop and a loopback relay under the relay's own host. Every
// task and thread it starts is kept, so that a test can wait for their end.
struct ComputerCommand : ::testing::Test {
  ComputerCommand() {
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    for (auto& window : app->context->config.windows) window.create = false;
    app->windows = &fakes.windows;
    app->desktop = &desktop;
    app->program_path = [] { return Result<std::filesystem::path>("/opt/Pelicorn/corvane"); };
    app->spawn_blocking = tasks.spawner();
    app->start_thread = [this](const std::string& name,
                               std::function<void()> body) -> Result<void> {
      std::lock_guard lock(threads_mutex);
      threads.emplace_back(name, std::thread(std::move(body)));
      return {};
    };
    app->settings.relay_host = relay_host;
    app->settings.network = peer.seam_for(relay_host);
    add_app(0x10, 100, "C:\\Tools\\Viewer.exe");
    add_app(0x20, 200, "C:\\Apps\\Editor.exe");
    EXPECT_TRUE(shell::setup_hook(*app).has_value());
    fakes.loop.drain();  // the overlay, and with it the take-over guard
    EXPECT_TRUE(state.takeover_ready.load());
    seen_events = fakes.windows.events().size();
  }
  ~ComputerCommand() override {
    disable(state, std::nullopt, DisableMode::disable, control_stopped);
    tasks.settle();
    join_threads([](const std::string& name) { return name != "meeting-lifecycle"; });
    app.reset();
    join_threads([](const std::string&) { return true; });
  }

  void add_app(platform::NativeWindow handle, std::uint32_t pid, std::string path) {
    fakes.computer.add_window(
        {handle, WindowFacts{.visible = true,
                             .class_name = "App",
                             .pid = pid,
                             .rect = platform::ScreenRect{10, 10, 410, 310}}});
    fakes.computer.set_process(pid, {ProcessAccess::ordinary, std::move(path)});
  }

  // The threads the program started whose name `which` picks, joined.
  void join_threads(const std::function<bool(const std::string&)>& which) {
    while (true) {
      std::thread next;
      {
        std::lock_guard lock(threads_mutex);
        const auto found = std::ranges::find_if(threads, [&](auto& t) { return which(t.first); });
        if (found == threads.end()) return;
        next = std::move(found->second);
        threads.erase(found);
      }
      next.join();
    }
  }

  std::shared_ptr<platform::WebView> window(const std::string& label, const std::string& url) {
    if (auto open = fakes.windows.find(label)) {
      std::static_pointer_cast<platform::fake::FakeWebView>(open)->set_url(url);
      return open;
    }
    platform::WindowConfig config;
    config.label = label;
    config.url = url;
    return fakes.windows.open(std::move(config));
  }

  // The call as the page makes it, through the bridge: the status it
  // answered (parsed from its text) or the refusal.
  Result<json> call_with(json args, std::shared_ptr<platform::WebView> from = nullptr) {
    if (!from) from = fakes.windows.find("main");
    const testing::PendingCall pending(*app->bridge, command_name, std::move(args), from);
    const auto answer = pending.wait(&fakes.loop);
    if (!answer) return fail("never answered");
    if (!*answer) return std::unexpected(answer->error());
    const auto* value = std::get_if<nlohmann::ordered_json>(&**answer);
    if (!value || !value->is_string()) return fail("not a status text");
    last_text = value->get<std::string>();
    return json::parse(last_text);
  }
  Result<json> call(json payload, std::shared_ptr<platform::WebView> from = nullptr) {
    return call_with({{"payload", std::move(payload)}}, std::move(from));
  }
  static std::string refusal(const Result<json>& answer) {
    return answer ? "answered " + answer->dump() : answer.error().text;
  }

  Result<json> enable(json apps, std::optional<std::size_t> button = 0) {
    fakes.dialogs.answer_next_message(button);
    return call({{"operation", "enable"}, {"allowedApps", std::move(apps)}});
  }
  static json connect_payload() {
    return {{"operation", "connect"},
            {"url", relay_url},
            {"accountId", "acct"},
            {"deviceId", "dev"},
            {"connectToken", "T"}};
  }

  // The state events the windows received since the last look.
  std::vector<json> events() {
    fakes.loop.drain();
    const auto all = fakes.windows.events();
    std::vector<json> payloads;
    for (auto event = all.begin() + seen_events; event != all.end(); ++event) {
      if (event->name == state_event) payloads.push_back(event->payload);
    }
    seen_events = all.size();
    return payloads;
  }
  ControlRecord record() {
    return state.core.with_even_if_broken([](ControlRecord& record) { return record; });
  }
  std::string computer_id() {
    return state.computer_id.with([](std::string& id) { return id; }).value_or("");
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  testing::TestCa ca;
  testing::WssPeer peer{ca, {relay_host}};
  testing::TaskThreads tasks;
  std::mutex threads_mutex;
  std::vector<std::pair<std::string, std::thread>> threads;
  std::unique_ptr<shell::Application> app = shell::assemble();
  ComputerState& state = *app->states.find<ComputerState>();
  std::size_t seen_events = 0;
  std::string last_text;
};

}  // namespace corvane::computer::page_command
