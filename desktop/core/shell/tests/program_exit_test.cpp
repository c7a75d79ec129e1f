// The program's way out: assembled and set up over the fakes, with its own
// threads (the host's, not a test's), a meeting report on its way, a relay
// connection up against a loopback relay and the workbench service running
// as a real child; once the loop has ended `stop` ends every thread it
// started, the relay connection ends as a lost one does, and the
// application's end leaves no thread behind.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>

#include "corvane/computer/outbox.hpp"
#include "corvane/computer/transport.hpp"
#include "corvane/fabrisk/service.hpp"
#include "corvane/fabrisk/session.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/shell/meeting.hpp"
#include "corvane/shell/setup_hook.hpp"
#include "corvane/testing/fake_fabrisk_service.hpp"
#include "corvane/testing/proc_entries.hpp"
#include "corvane/testing/relay_hello.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/wss_peer.hpp"
#include "started_application.hpp"

namespace corvane::shell {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::thread_count;

constexpr const char* relay_host = "relay.test";
constexpr const char* relay_url = "wss://relay.test/p/abcdefgh/api/computer/agent";

// The process's threads by name, the main thread's included.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.insert(name);
  }
  return names;
}

struct ProgramExit : ::testing::Test {
  ProgramExit() {
    prepare_for_setup(*app, fakes, desktop);
    app->settings.relay_host = relay_host;
    app->settings.network = peer->seam_for(relay_host);
  }

  // The relay: confirms the computer the hello names, then holds the
  // connection until the program ends it.
  void serve_relay() {
    peer->add_script([this](testing::WssSession& session) {
      session.accept();
      const auto hello = json::parse(session.receive_text().value_or("{}"), nullptr, false);
      session.send_text(testing::hello_ack_for(hello));
      session.wait_for_end();
      relay_ended.set_value();
    });
  }

  void connect_relay(computer::ComputerState& state) {
    (void)state.core.with([](computer::ControlRecord& record) {
      record.enabled = true;
      record.allowed_apps = {"c:\\apps\\editor.exe"};
    });
    auto opened = computer::outbox::open(journal_dir(), "acct", "dev");
    ASSERT_TRUE(opened.has_value());
    auto url = computer::transport::relay_url_allowed(relay_url, relay_host);
    ASSERT_TRUE(url.has_value());
    ASSERT_TRUE(computer::transport::start_connection(
        state, *app->computer_relay,
        {.url = *url, .connect_token = "T", .account_id = "acct", .device_id = "dev"},
        std::make_shared<computer::Journal>(std::move(*opened)),
        state.connection_generation.load()));
    ASSERT_TRUE(eventually([&] {
      return state.core.with([](computer::ControlRecord& record) { return record.connected; })
          .value_or(false);
    }));
  }

  void start_workbench(fabrisk::Runtime& runtime) {
    workbench.script({{"line", testing::FakeFabriskService::good_line()}});
    const auto generation = fabrisk::bind_account(*runtime.session, "");
    ASSERT_TRUE(generation.has_value());
    const auto started =
        fabrisk::launch_service(processes, workbench.install_dir(), "", *runtime.service,
                                *runtime.session, *generation, app->settings.workbench_limits);
    ASSERT_TRUE(started.has_value()) << started.error().text;
  }

  std::filesystem::path journal_dir() const { return root.path() / "data/computer-control"; }
  std::vector<json> journal_lines() const {
    std::ifstream file(computer::outbox::journal_path(journal_dir(), "acct", "dev"));
    std::vector<json> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(json::parse(line));
    return lines;
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  platform::linux_desktop::PosixProcesses processes;
  testing::FakeFabriskService workbench;
  const std::multiset<std::string> names_before = thread_names();
  const std::size_t threads_before = thread_count();
  testing::TestCa ca;
  std::optional<testing::WssPeer> peer{std::in_place, ca, std::vector<std::string>{relay_host}};
  std::promise<void> relay_ended;
  std::unique_ptr<Application> app = assemble();
};

TEST_F(ProgramExit, EveryThreadEndsTheRelayConnectionIsJournaledAsEndedAndNothingIsLeft) {
  serve_relay();
  ASSERT_TRUE(setup_hook(*app).has_value());
  fakes.loop.drain();  // the overlay and its watch, as the loop's start runs them
  const auto state = app->states.find<computer::ComputerState>();
  ASSERT_TRUE(state && state->takeover_ready.load());
  connect_relay(*state);
  start_workbench(*app->states.find<fabrisk::Runtime>());
  ASSERT_TRUE(app->states.find<meeting::MeetingLifecycle>()->sender.send(true));
  ASSERT_TRUE(eventually([&] {
    const auto requests = fakes.power.requests();
    return !requests.empty() && requests.back() == "keep_awake display";
  }));
  std::promise<void> pool_ran;
  app->spawn_blocking([&] { pool_ran.set_value(); });
  pool_ran.get_future().wait();
  const auto running = thread_names();
  for (const char* name :
       {"meeting-lifecyc", "computer-relay", "computer-uia", "fabrisk-reader", "blocking-1"})
    EXPECT_EQ(running.count(name), 1u) << name;

  app->stop(std::chrono::seconds(3));
  // The host's threads are joined when `stop` returns; the relay saw its end.
  const auto stopped = thread_names();
  for (const char* name :
       {"meeting-lifecyc", "computer-relay", "computer-uia", "fabrisk-reader", "blocking-1"})
    EXPECT_EQ(stopped.count(name), 0u) << name;
  EXPECT_TRUE(workbench.logged("eof")) << "the service was asked to end, not killed";
  EXPECT_EQ(app->threads.count(), 0u);
  relay_ended.get_future().wait();
  const auto record = state->core.with([](computer::ControlRecord& record) { return record; });
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->enabled) << "a connection's end leaves control enabled";
  EXPECT_FALSE(record->connected);
  EXPECT_EQ(record->last_message, "电脑连接已断开");
  const auto lines = journal_lines();
  ASSERT_FALSE(lines.empty());
  const auto entry = lines.back().value("log", json::object());
  EXPECT_EQ(entry.value("status", ""), "disconnected") << lines.back();
  EXPECT_EQ(entry.value("message", ""), "电脑控制连接已断开") << lines.back();
  EXPECT_EQ(fakes.power.requests().back(), "release") << "keep-awake ends with the meeting";

  peer.reset();
  app.reset();
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_EQ(thread_names(), names_before);
}

}  // namespace
}  // namespace corvane::shell
