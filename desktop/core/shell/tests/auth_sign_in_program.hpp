#pragma once
// The assembled program's bridge over the fakes, with loopback peers for
// the sign-in service ("id.test") and the token service ("api.test"), and
// the window "main" showing the program's own page. The test thread is the
// UI thread: waiting drains the fake event loop. Tasks run on threads of
// their own and are joined before the program goes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/auth/states.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/printer3d/state.hpp"
#include "corvane/printer_lan/state.hpp"
#include "corvane/shell/configuration.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::auth::sign_in_testing {

inline const std::string own_page = std::string(platform::local_origin) + "/index.html";

inline std::string rejected(const std::string& message) {
  return "window.__nativeAuth__ && window.__nativeAuth__.reject(" + nlohmann::json(message).dump() +
         ");";
}

// The message of a rejection script; "(not a rejection)" for any other script.
inline std::string message_of(const std::string& script) {
  const std::string head = "window.__nativeAuth__ && window.__nativeAuth__.reject(";
  if (!script.starts_with(head) || !script.ends_with(");")) return "(not a rejection)";
  const auto message = nlohmann::json::parse(
      script.substr(head.size(), script.size() - head.size() - 2), nullptr, false);
  return message.is_string() ? message.get<std::string>() : "(not a rejection)";
}

inline std::string resolved(const std::string& record) {
  return "window.__nativeAuth__ && window.__nativeAuth__.resolve(" + record + ");";
}

inline testing::PeerResponse json_answer(const nlohmann::json& body, int status = 200) {
  return {status, {{"Content-Type", "application/json"}}, body.dump()};
}

struct SignInProgram : ::testing::Test {
  using Answer = std::function<testing::PeerResponse(const testing::PeerRequest&)>;

  SignInProgram() {
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    app->desktop = &desktop;
    app->windows = &fakes.windows;
    app->settings.sign_in_service_url = "https://id.test";
    app->settings.token_service_url = "https://api.test";
    app->settings.network = id_peer.seam_for("id.test");
    app->settings.network.routes.push_back(api_peer.seam_for("api.test").routes[0]);
    app->settings.network.routes.push_back({"down.test", 443, "127.0.0.1", 1});
    app->spawn_blocking = tasks.spawner();
    platform::WindowConfig config;
    config.label = "main";
    config.url = own_page;
    main = fakes.windows.open(config);
    answer("/oidc/token", [](const auto&) {
      return json_answer({{"access_token", "oauth-1"}, {"token_type", "Bearer"}});
    });
    answer("/api/user/login/oidc/device", [](const auto&) {
      return json_answer(
          {{"success", true},
           {"data", {{"access_token", "dev-tok"}, {"user_id", 42}, {"user_uuid", "uuid-device"}}}});
    });
    answer("/api/user/self", [](const auto&) {
      return json_answer({{"success", true},
                          {"data",
                           {{"display_name", "小明"},
                            {"username", "xm"},
                            {"phone", "13800000000"},
                            {"group", "vip"},
                            {"uuid", "uuid-profile"}}}});
    });
  }

  ~SignInProgram() override {
    if (const auto window = fakes.windows.fake("auth")) (void)window->destroy();
    settle();
  }

  // The service answers; a test replaces one to change what it says.
  void answer(const std::string& path, Answer with) {
    std::lock_guard lock(answers_mutex);
    answers[path] = std::move(with);
  }
  testing::PeerResponse respond(const testing::PeerRequest& request) {
    Answer with;
    {
      std::lock_guard lock(answers_mutex);
      const auto it = answers.find(request.target);
      if (it == answers.end()) return {404, {}, "no such path"};
      with = it->second;
    }
    return with(request);
  }

  Result<platform::Answer> call(const std::string& command, const std::string& label = "main") {
    std::shared_ptr<platform::fake::FakeWebView> window = fakes.windows.fake(label);
    if (!window) {
      platform::WindowConfig config;
      config.label = label;
      config.url = own_page;
      window = fakes.windows.open(config);
    }
    std::optional<Result<platform::Answer>> outcome;
    app->bridge->call(
        {command, app->invoke_key, nlohmann::json::object(), window},
        platform::Reply([&](Result<platform::Answer> value) { outcome = std::move(value); }));
    EXPECT_TRUE(outcome.has_value()) << command << " did not answer at once";
    return outcome ? std::move(*outcome) : corvane::fail("no answer");
  }

  std::optional<PendingSignIn> pending() {
    auto copy = app->states.find<AuthState>()->pending.with(
        [](std::optional<PendingSignIn>& value) { return value; });
    return copy ? *copy : std::nullopt;
  }

  // Signs in and opens the window; the attempt that is pending then.
  PendingSignIn start_sign_in() {
    const auto answered = call("sign_in");
    EXPECT_TRUE(answered.has_value()) << answered.error().text;
    fakes.loop.drain();
    const auto attempt = pending();
    EXPECT_TRUE(attempt.has_value());
    EXPECT_TRUE(auth_window()) << "no sign-in window";
    return attempt.value_or(PendingSignIn{});
  }

  std::shared_ptr<platform::fake::FakeWebView> auth_window() { return fakes.windows.fake("auth"); }

  // The sign-in window is asked to go to `url`: whether it may.
  bool navigate_auth(const std::string& url) {
    const auto window = auth_window();
    if (!window) {
      ADD_FAILURE() << "no sign-in window for " << url;
      return true;
    }
    return window->handlers().navigation(url);
  }

  std::vector<std::string> scripts() { return main->scripts(); }

  // Drains the loop until `condition` holds; a generous limit keeps a broken test from hanging.
  bool until(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      fakes.loop.drain();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "condition never held";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool until_scripts(std::size_t count) {
    return until([&] { return scripts().size() >= count; });
  }

  // Every task has ended and the loop has nothing left to run.
  void settle() {
    // A closure the loop runs may start tasks, and a task may queue closures.
    do tasks.settle();
    while (fakes.loop.drain() != 0);
  }

  std::optional<std::string> printer_lan_account() {
    const auto state = app->states.find<printer_lan::PrinterLanState>();
    return state->bridge.with([](printer_lan::Bridge& bridge) { return bridge.account; }).value();
  }
  std::uint64_t print_preparation_resets() {
    const auto state = app->states.find<printer3d::PrinterState>();
    return state->preparation.with([](printer3d::Preparation& p) { return p.generation; }).value();
  }

  testing::TestCa ca;
  std::mutex answers_mutex;
  std::map<std::string, Answer> answers;
  testing::HttpsPeer id_peer{
      ca, {"id.test"}, [this](const auto& request) { return respond(request); }};
  testing::HttpsPeer api_peer{
      ca, {"api.test"}, [this](const auto& request) { return respond(request); }};
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  testing::TaskThreads tasks;
  std::unique_ptr<shell::Application> app = shell::assemble();
  std::shared_ptr<platform::fake::FakeWebView> main;
};

}  // namespace corvane::auth::sign_in_testing
