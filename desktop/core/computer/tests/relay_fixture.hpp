#pragma once
// Computer control enabled over the fakes, with a loopback relay (`WssPeer`)
// reached under the real relay host through the network seam, and every
// thread the connection starts (its own, the worker) kept so that a test
// can wait for the connection's end.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "corvane/computer/transport.hpp"
#include "corvane/testing/wss_peer.hpp"
#include "lifecycle_fixture.hpp"
#include "scripted_native.hpp"

namespace corvane::computer::transport {

inline constexpr const char* relay_host = "relay.test";
inline constexpr const char* relay_url = "wss://relay.test/p/abcdefgh/api/computer/agent";

struct Relay : Lifecycle {
  Relay() {
    attach();
    (void)state.core.with([](ControlRecord& record) {
      record.enabled = true;
      record.allowed_apps = {"c:\\apps\\editor.exe"};
    });
    auto opened = outbox::open(journal_dir(), "acct", "dev");
    EXPECT_TRUE(opened.has_value());
    journal = std::make_shared<Journal>(std::move(*opened));
    environment.relay_host = relay_host;
    environment.network = peer.seam_for(relay_host);
    environment.start_thread = [this](const std::string& name,
                                      std::function<void()> body) -> Result<void> {
      std::lock_guard lock(threads_mutex);
      thread_names.push_back(name);
      threads.emplace_back(std::move(body));
      return {};
    };
    environment.desktop = &fakes.computer;
    environment.start_session = []() -> Result<std::unique_ptr<NativeExecutor>> {
      return std::make_unique<ScriptedNative>();
    };
  }
  ~Relay() override { join_threads(); }

  Result<void> start(std::string url = relay_url) {
    auto accepted = relay_url_allowed(url, relay_host);
    EXPECT_TRUE(accepted.has_value());
    return transport::start_connection(state, environment,
                            {.url = *accepted, .connect_token = "T", .account_id = "acct",
                             .device_id = "dev"},
                            journal, state.connection_generation.load());
  }
  // Starts the connection and waits until it and its worker have ended.
  void run(std::string url = relay_url) {
    ASSERT_TRUE(start(std::move(url)).has_value());
    join_threads();
  }
  void join_threads() {
    while (true) {
      std::thread next;
      {
        std::lock_guard lock(threads_mutex);
        if (threads.empty()) return;
        next = std::move(threads.front());
        threads.erase(threads.begin());
      }
      next.join();
    }
  }
  std::optional<std::string> last_message() { return record().last_message; }

  static std::string hello_ack(std::string computer_id = "windows-" + std::string(32, 'a'),
                               std::string account_id = "acct", std::string device_id = "dev") {
    return nlohmann::json{{"v", 1}, {"kind", "hello_ack"}, {"computerId", computer_id},
                          {"accountId", account_id}, {"deviceId", device_id}}
        .dump();
  }
  // A relay that accepts, records the hello, confirms it and goes on with `then`.
  testing::WssPeer::Script confirming(std::function<void(testing::WssSession&)> then) {
    return [this, then](testing::WssSession& session) {
      session.accept();
      (void)session.receive_text();
      keep("(hello)");
      session.send_text(hello_ack());
      then(session);
      session.wait_for_end();
    };
  }
  // What the relay's scripts kept, in order, for the test to read afterwards.
  void keep(std::string text) {
    std::lock_guard lock(kept_mutex);
    kept.push_back(std::move(text));
  }
  std::vector<std::string> kept_texts() {
    std::lock_guard lock(kept_mutex);
    return kept;
  }

  testing::TestCa ca;
  testing::WssPeer peer{ca, {relay_host}};
  RelayEnvironment environment;
  std::mutex threads_mutex;
  std::vector<std::thread> threads;
  std::vector<std::string> thread_names;
  std::mutex kept_mutex;
  std::vector<std::string> kept;
};

}  // namespace corvane::computer::transport
