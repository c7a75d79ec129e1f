// The page's computer_control command over the real desktop on a private X
// server with a private session bus: the probe application is listed with
// the name and icon of its desktop entry, enabled with a scripted Yes, and
// a connect reaches a loopback relay whose click through the worker
// presses the probe's button; the page hears that the relay is connected.
// And the program's own page calls it through the real bridge. A locked
// session, as a stand-in logind tells it, refuses "enable".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "corvane/computer/command.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/native_executor.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/platform/fake/dialogs.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/fake/services.hpp"
#include "corvane/platform/fake/windows.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/png.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/accessible_session.hpp"
#include "corvane/testing/folder_assets.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "corvane/testing/relay_hello.hpp"
#include "corvane/testing/wss_peer.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"
#include "stand_in_logind.hpp"

namespace corvane::platform::linux_desktop {
namespace {

using nlohmann::json;

constexpr const char* relay_host = "relay.test";
const std::string own_page = std::string(local_origin) + "/index.html";

// A relay that confirms the computer, observes the probe, clicks its button
// under a fresh grant, and keeps the connection until the program ends it.
struct ClickingRelay {
  std::string app_id;
  std::promise<json> clicked;

  testing::WssPeer::Script script() {
    return [this](testing::WssSession& session) {
      session.accept();
      const auto hello = json::parse(session.receive_text().value_or("{}"));
      session.send_text(testing::hello_ack_for(hello));
      const auto ask = [&](const std::string& id, const std::string& operation, json args) {
        session.send_text(json{
            {"v", 1},
            {"kind", "request"},
            {"id", id},
            {"operation", operation},
            {"taskId", "task-1"},
            {"sessionId", "session-1"},
            {"args",
             std::move(args)}}.dump());
        while (auto text = session.receive_text()) {
          auto frame = json::parse(*text);
          if (frame.value("kind", "") == "response") return frame;
        }
        return json();
      };
      const auto observed = ask("observe-1", "observe", {{"appId", app_id}});
      std::string button;
      if (observed.value("ok", false))
        for (const auto& element : observed["result"]["elements"])
          if (element["role"] == "uia:50000" && element["label"] == "Press") button = element["id"];
      json answer = observed;
      if (!button.empty()) {
        const json grant{{"id", "grant-1"},
                         {"taskId", "task-1"},
                         {"expiresAt", computer::now_unix_ms() + 60'000}};
        const json click{{"type", "click"},
                         {"appId", app_id},
                         {"snapshotId", observed["result"]["snapshotId"]},
                         {"elementId", button}};
        answer = ask("execute-1", "execute", {{"action", click}, {"grant", grant}});
      }
      clicked.set_value(answer);
      session.wait_for_end();
    };
  }
};

struct CommandE2e : ::testing::Test, LiveDesktop {
  void SetUp() override {
    open_live_desktop();
    if (set_up_ended()) return;
    write_desktop_entry();

    prepare(state, windows);
    relay = std::make_shared<computer::transport::RelayEnvironment>(
        computer::transport::RelayEnvironment{
            .relay_host = relay_host,
            .network = peer.seam_for(relay_host),
            .start_thread = [this](const std::string&, std::function<void()> body) -> Result<void> {
              std::lock_guard lock(threads_mutex);
              threads.emplace_back(std::move(body));
              return {};
            },
            .desktop = desktop.get(),
            .start_session = computer::desktop_session(*desktop, nullptr)});
  }
  // What set-up gives computer control, except the overlay, whose take-over
  // guard is not what these tests are about.
  void prepare(computer::ComputerState& control, Windows& pages) {
    (void)control.computer_id.with([](std::string& id) { id = "windows-" + std::string(32, 'a'); });
    control.identity_saved.store(true);
    control.takeover_ready.store(true);
    control.input_desktop_is_default = [this] {
      return computer::native::input_desktop_is_default(*desktop);
    };
    (void)control.app_handle.with([&](std::optional<computer::AppHandle>& handle) {
      handle = computer::AppHandle{&pages, app.get(), &folders};
    });
  }
  // Runs the GTK loop until the catalogue lists `app_id`.
  bool listed(const std::string& app_id) {
    return run_until(*app, [&] {
      const auto apps = computer::native::list_apps(*desktop);
      return apps && std::ranges::find(*apps, app_id, &computer::AppEntry::app_id) != apps->end();
    });
  }
  void TearDown() override {
    computer::disable(state, std::nullopt, computer::DisableMode::disable, "电脑控制已停止");
    tasks.settle();
    std::lock_guard lock(threads_mutex);
    for (auto& thread : threads) thread.join();
  }

  // The probe's desktop entry in a data folder of the test's own, with a 16 × 16 icon file.
  void write_desktop_entry() {
    std::filesystem::create_directories(data_home / "applications");
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xC0);
    const auto icon = png::encode(16, 16, png::ColourType::rgba, pixels).value();
    std::ofstream(data_home / "probe.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()),
               static_cast<std::streamsize>(icon.size()));
    std::ofstream(data_home / "applications/corvane-probe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Probe Tool\nExec=" << probe_path()
        << " --title Probe\nIcon=" << (data_home / "probe.png").string() << "\n";
  }
  static std::string probe_path() { return std::filesystem::canonical(CORVANE_PROBE_APP).string(); }

  computer::CommandContext context() {
    return {state, *desktop, dialogs, *app, tasks.spawner(), *relay};
  }
  // The call from the main window's own page, the GTK loop running meanwhile.
  Result<json> call(json payload) {
    auto pending = std::async(std::launch::async, [this, payload = std::move(payload)] {
      return computer::computer_control(context(), {"main", own_page}, payload);
    });
    const auto answered = run_until(*app, [&] {
      return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!answered) pending.wait();
    auto text = pending.get();
    if (!text) return std::unexpected(text.error());
    return json::parse(*text);
  }
  // The last state event the windows received.
  json last_event() {
    const auto events = windows.events();
    return events.empty() ? json() : events.back().payload;
  }

  testing::TempDir root;
  std::filesystem::path data_home = root.path() / "share";
  testing::ScopedVariable data_folder{"XDG_DATA_HOME", data_home.string()};
  fake::FakeWindows windows;
  fake::FakeDialogs dialogs;
  fake::FakeKnownFolders folders{root.path()};
  testing::TestCa ca;
  testing::WssPeer peer{ca, {relay_host}};
  std::shared_ptr<computer::transport::RelayEnvironment> relay;
  testing::TaskThreads tasks;
  computer::ComputerState state;
  std::mutex threads_mutex;
  std::vector<std::thread> threads;
};

TEST_F(CommandE2e, TheProbeIsListedEnabledAndClickedThroughTheRelay) {
  Probe probe(
      {"--title", "Commanded", "--x", "300", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  const std::string app_id = computer::app_id_of(probe_path());

  // Listed by the name and icon of its desktop entry, once its window is there.
  ASSERT_TRUE(listed(app_id));
  const auto catalogue = call({{"operation", "list_apps"}});
  ASSERT_TRUE(catalogue) << catalogue.error().text;
  json through_command;
  for (const auto& item : catalogue->at("apps"))
    if (item["appId"] == app_id) through_command = item;
  EXPECT_EQ(through_command["name"], "Probe Tool");
  EXPECT_TRUE(through_command.value("icon", "").starts_with("data:image/png;base64,"));
  EXPECT_EQ(catalogue->at("permissions"),
            json({{"accessibility", true}, {"screenRecording", true}}));

  dialogs.answer_next_message(0);
  const auto enabled = call({{"operation", "enable"}, {"allowedApps", {app_id}}});
  ASSERT_TRUE(enabled) << enabled.error().text;
  EXPECT_EQ(enabled->at("enabled"), true);
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_NE(dialogs.messages()[0].text.find("Probe Tool（" + app_id + "）"), std::string::npos);

  ClickingRelay relay_script{app_id, {}};
  auto clicked = relay_script.clicked.get_future();
  peer.add_script(relay_script.script());
  const auto connecting = call({{"operation", "connect"},
                                {"url", "wss://relay.test/p/abcdefgh/api/computer/agent"},
                                {"accountId", "acct"},
                                {"deviceId", "dev"},
                                {"connectToken", "T"}});
  ASSERT_TRUE(connecting) << connecting.error().text;
  EXPECT_EQ(connecting->at("connected"), false);

  // A guard against a hang, not a measurement.
  ASSERT_EQ(clicked.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const auto answer = clicked.get();
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump().substr(0, 400);
  std::string line;
  while ((line = probe.next_line()) != "pressed 1" && !line.empty()) {
  }
  EXPECT_EQ(line, "pressed 1");

  // The page's last event says connected; so does the status.
  ASSERT_TRUE(run_until(*app, [&] { return last_event().value("connected", false); }));
  EXPECT_EQ(call({{"operation", "status"}})->at("connected"), true);
  const auto disabled = call({{"operation", "disable"}});
  EXPECT_EQ(disabled->at("enabled"), false);
  EXPECT_EQ(disabled->at("connected"), false);
}

// The session's lock, as logind tells it, is what stops control: locked,
// the permissions say no and "enable" is refused before anything is asked;
// unlocked again, it goes through.
TEST_F(CommandE2e, ALockedSessionRefusesEnableAndAnUnlockedOneAllowsIt) {
  auto logind = StandInLogind::start();
  ASSERT_TRUE(logind) << logind.error().text;
  Probe probe(
      {"--title", "Locked", "--x", "300", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  const std::string app_id = computer::app_id_of(probe_path());
  ASSERT_TRUE(listed(app_id));

  (*logind)->set_locked(true);
  EXPECT_EQ(call({{"operation", "status"}})->at("permissions"),
            json({{"accessibility", false}, {"screenRecording", false}}));
  const auto refused = call({{"operation", "enable"}, {"allowedApps", {app_id}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "请在解锁的 Windows 普通用户桌面开启电脑控制");
  EXPECT_TRUE(dialogs.messages().empty());

  (*logind)->set_locked(false);
  dialogs.answer_next_message(0);
  const auto enabled = call({{"operation", "enable"}, {"allowedApps", {app_id}}});
  ASSERT_TRUE(enabled) << enabled.error().text;
  EXPECT_EQ(enabled->at("enabled"), true);
}

// The program's own page in a real window calls the command through the
// program's bridge, as the front end does, and parses each answer's text.
TEST_F(CommandE2e, ThePagesOwnCallsThroughTheRealBridgeSeeThePermissionsAndTheProbe) {
  Probe probe(
      {"--title", "Paged", "--x", "300", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  const std::string app_id = computer::app_id_of(probe_path());
  ASSERT_TRUE(listed(app_id));

  auto program = shell::assemble();
  program->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
  std::optional<json> outcomes;
  ASSERT_TRUE(program->bridge
                  ->add({"report",
                         {{"outcomes", ArgKind::object}},
                         [&](const Invocation& call, Reply reply) {
                           outcomes = call.args["outcomes"];
                           reply.resolve(nlohmann::ordered_json());
                         }})
                  .has_value());
  const testing::FolderAssets assets{CORVANE_FRONTEND_DIR};
  WebWindows pages(*app, assets, *program->bridge);
  fake::FakeDesktop others{root.path()};
  Desktop bundle{pages,
                 *app,
                 dialogs,
                 folders,
                 others.credentials,
                 others.clipboard,
                 others.shell,
                 others.power,
                 others.deep_links,
                 others.registry,
                 *desktop,
                 others.processes};
  program->desktop = &bundle;
  program->spawn_blocking = tasks.spawner();
  program->computer_relay = relay;
  auto& control = *program->states.find<computer::ComputerState>();
  prepare(control, pages);

  WindowConfig config;
  config.label = "main";
  config.url = own_page;
  config.width = 640;
  config.height = 480;
  const auto window = pages.create(config);
  ASSERT_TRUE(window.has_value());
  WebViewHandlers handlers;
  handlers.loaded = [&](const std::string&, std::optional<int>) {
    (void)(*window)->evaluate_script(R"((async () => {
      while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 10));
      const outcomes = {};
      for (const operation of ['status', 'list_apps']) {
        try {
          const text = await window.__CORVANE__.invoke('computer_control', {payload: {operation}});
          outcomes[operation] = {ok: typeof text === 'string', value: JSON.parse(text)};
        } catch (error) {
          outcomes[operation] = {ok: false, value: String(error)};
        }
      }
      await window.__CORVANE__.invoke('report', {outcomes});
    })())");
  };
  (*window)->set_handlers(handlers);
  ASSERT_TRUE(run_until(*app, [&] { return outcomes.has_value(); })) << "the page never reported";
  tasks.settle();
  (void)control.app_handle.with([](std::optional<computer::AppHandle>& handle) { handle.reset(); });

  const json permitted{{"accessibility", true}, {"screenRecording", true}};
  for (const char* operation : {"status", "list_apps"}) {
    const auto& outcome = (*outcomes)[operation];
    ASSERT_EQ(outcome["ok"], true) << operation << ": " << outcome.dump();
    EXPECT_EQ(outcome["value"]["permissions"], permitted) << operation;
    EXPECT_EQ(outcome["value"]["enabled"], false) << operation;
  }
  EXPECT_FALSE((*outcomes)["status"]["value"].contains("apps"));
  bool probe_listed = false;
  for (const auto& item : (*outcomes)["list_apps"]["value"]["apps"])
    probe_listed |= item["appId"] == app_id && item["name"] == "Probe Tool";
  EXPECT_TRUE(probe_listed) << (*outcomes)["list_apps"].dump().substr(0, 400);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
