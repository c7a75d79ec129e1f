/*
 * Runs the four fabrisk_runtime commands, available, start, alive and stop, through the assembled
 * application's bridge, mostly against a real child process that plays the service. A start
 * launches the service, waits for its ready line and records the account with a new generation;
 * alive and stop then work on that record. The record and the service sit behind separate locks in
 * the shared Runtime, and the tests break these locks on purpose. Commands do their work on task
 * threads, so a test settles the tasks or waits for a log line before it looks at results.
 */
#include "corvane/fabrisk/commands.hpp"

#include <gtest/gtest.h>

#include "corvane/fabrisk/account.hpp"
#include "corvane/fabrisk/main_page.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/window_events.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"
#include "workbench_fixture.hpp"

namespace corvane::fabrisk {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::process_exists;

const std::string main_page = std::string(platform::local_origin) + "/index.html";

// The assembled program, called as its page calls it, over fake windows with
// the real process facility in the desktop bundle and blocking tasks on
// threads of their own.
struct WorkbenchCommands : testing::WorkbenchFixture {
  WorkbenchCommands() {
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    app->desktop = &desktop;
    app->windows = &fakes.windows;
    // Looked up when a command runs, so a test can replace it to make the install folder unknown.
    app->resource_dir = [this]() -> Result<std::filesystem::path> { return install_dir(); };
    app->spawn_blocking = tasks.spawner();
    app->settings.workbench_limits = limits;
    state = app->states.find<Runtime>();
    // Until this is set, a start answers auth_not_ready and goes no further.
    state->auth_ready->store(true);
    // By default the service prints a good ready line at once, so a plain start succeeds.
    script({{"line", good_line()}});
  }
  // Tasks use the application, the fakes and the state, so they have to end before those members
  // are destroyed.
  ~WorkbenchCommands() override { tasks.settle(); }

  // Starts the call and hands back where its answer will be.
  corvane::testing::PendingCall begin(const std::string& command, json args = json::object(),
                                      const std::string& label = "main",
                                      const std::string& url = main_page) {
    // An existing window is moved to the wanted address, so one label can stand for different
    // pages from call to call.
    auto window = fakes.windows.fake(label);
    if (window)
      window->set_url(url);
    else
      window = fakes.windows.open({.label = label, .url = url});
    return {*app->bridge, command, std::move(args), window};
  }
  // The call's answer once its tasks have ended: the JSON text, or the
  // rejection's text.
  std::string answer(const std::string& command, json args = json::object(),
                     const std::string& label = "main", const std::string& url = main_page) {
    const auto call = begin(command, std::move(args), label, url);
    // This also waits for calls started earlier with begin, so a start that is being held has to
    // be released or cancelled by then.
    tasks.settle();
    return text_of(call);
  }
  static std::string text_of(const corvane::testing::PendingCall& call) {
    const auto outcome = call.wait();
    return outcome ? corvane::testing::answer_text(*outcome) : "no answer";
  }
  Session bound() {
    // Takes a copy under the lock, so a test can compare the record before and after a command.
    return state->session->with([](Session& now) { return now; }).value();
  }
  std::string alive(const std::string& account, const std::string& generation) {
    return answer("fabrisk_runtime_alive", {{"account", account}, {"generation", generation}});
  }
  // Another bundle over the same fakes whose processes come from `through`.
  void start_through(platform::Processes& through) {
    // Kept in a member because the application holds just a pointer to the bundle.
    other.emplace(platform::Desktop{fakes.windows, fakes.loop, fakes.dialogs, fakes.folders,
                                    fakes.credentials, fakes.clipboard, fakes.shell, fakes.power,
                                    fakes.deep_links, fakes.registry, fakes.computer, through});
    app->desktop = &*other;
  }

  corvane::testing::TaskThreads tasks;
  platform::fake::FakeDesktop fakes{install_dir()};
  platform::Desktop desktop{fakes.windows,     fakes.loop,      fakes.dialogs,  fakes.folders,
                            fakes.credentials, fakes.clipboard, fakes.shell,    fakes.power,
                            fakes.deep_links,  fakes.registry,  fakes.computer, processes};
  std::optional<platform::Desktop> other;
  // Declared after the bundle and the fakes, so it is destroyed before them.
  std::unique_ptr<shell::Application> app = shell::assemble();
  std::shared_ptr<Runtime> state;
};

TEST_F(WorkbenchCommands, OnlyArchiveAccountsReachTheServiceAndARefusedOneChangesNothing) {
  // The prefix has 5 characters, so this account has 160. The refused one below has 156 letters
  // and so 161 in all, one too many.
  const std::string long_ok = "uuid:" + std::string(155, 'a');
  // A missing, null or empty account all mean the empty account, which still starts a service.
  const std::vector<std::pair<json, std::string>> accepted = {
      {json::object(), ""},
      {{{"account", nullptr}}, ""},
      {{{"account", ""}}, ""},
      {{{"account", "uuid:aB-_.:9"}}, "uuid:aB-_.:9"},
      {{{"account", "id:123"}}, "id:123"},
      {{{"account", long_ok}}, long_ok},
  };
  for (const auto& [args, account] : accepted) {
    SCOPED_TRACE(args.dump());
    // Parsing without exceptions turns a rejection's text into a non-object, which the next line
    // reports.
    const auto started = json::parse(answer("fabrisk_runtime_start", args), nullptr, false);
    ASSERT_TRUE(started.is_object()) << started;
    EXPECT_EQ(started["account"], account);
    EXPECT_EQ(events("start").back()["args"][5], account);
  }
  // The record of the last accepted start; a refusal has to leave both its account and its
  // generation alone.
  const Session before = bound();
  // Prefixes without a rest, a letter among digits, one character too many, no prefix, a prefix in
  // capitals, a space and a letter outside ASCII.
  for (const std::string& refused :
       std::vector<std::string>{"uuid:", "id:", "id:12a", "uuid:" + std::string(156, 'a'), "foo",
                                "UUID:x", "uuid:a b", "uuid:é"}) {
    EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", refused}}), account_invalid) << refused;
    EXPECT_EQ(bound().account, before.account);
    EXPECT_EQ(bound().generation, before.generation);
  }
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", 5}}),
            "invalid args `account` for command `fabrisk_runtime_start`: invalid type: integer "
            "`5`, expected a string");
}

TEST_F(WorkbenchCommands, EveryCommandAdmitsOnlyTheMainWindowOnTheProgramsOwnPage) {
  // Complete arguments, so that alive is refused for its caller and not for a missing key.
  const json alive_args = {{"account", ""}, {"generation", "fabrisk-x"}};
  for (const std::string command : {"fabrisk_runtime_available", "fabrisk_runtime_start",
                                    "fabrisk_runtime_alive", "fabrisk_runtime_stop"}) {
    SCOPED_TRACE(command);
    const json args = command == "fabrisk_runtime_alive" ? alive_args : json::object();
    const std::string local(platform::local_origin);
    // These get past the bridge's permissions and are refused by the command itself. The window
    // label is case-sensitive, and a port or a user name makes it another page.
    for (const auto& [label, url] : std::vector<std::pair<std::string, std::string>>{
             {"browser", main_page},
             {"Main", main_page},
             {"main", local + ":8080/index.html"},
             {"main", "corvane://user@localhost/index.html"}})
      EXPECT_EQ(answer(command, args, label, url), not_main_page) << label << " " << url;
    for (const std::string url :
         {"https://localhost/index.html", "http://corvane.localhost/index.html", "about:blank"})
      EXPECT_EQ(answer(command, args, "main", url), "Command " + command + " not allowed by ACL");
    fakes.windows.fake("main")->set_url(main_page);
    // The page permissions see no address either and refuse first; the
    // guard's own text for it is the bare bridge's (the main page test).
    fakes.windows.fake("main")->failures.set("current_url", "gone");
    EXPECT_EQ(answer(command, args), "Command " + command + " not allowed by ACL");
    // Cleared so that the next command in the loop starts with a readable address.
    fakes.windows.fake("main")->failures.clear("current_url");
  }
  EXPECT_TRUE(events("start").empty());
  // A refused start does not even use up a generation.
  EXPECT_EQ(bound().generation, 0u);
}

TEST_F(WorkbenchCommands, AStartChecksInItsOrderAndAThrowingLaunchBreaksTheServiceLock) {
  // Sign-in, install folder and account are all wrong at first. Each step mends one of them, and
  // the answer moves on to the next check, which shows their order.
  state->auth_ready->store(false);
  app->resource_dir = [] -> Result<std::filesystem::path> { return corvane::fail("unknown"); };
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", "foo"}}), auth_not_ready);
  state->auth_ready->store(true);
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", "foo"}}), install_dir_unknown);
  app->resource_dir = [this]() -> Result<std::filesystem::path> { return install_dir(); };
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", "foo"}}), account_invalid);
  // With the earlier checks passed, the missing program is found by the launch itself.
  std::filesystem::remove(program());
  EXPECT_EQ(answer("fabrisk_runtime_start"), not_shipped) << "the launch's own text";

  platform::fake::FakeProcesses throwing;
  throwing.throwing.set("start", "broken facility");
  start_through(throwing);
  // The program was removed above, and without it the start would not get as far as the throwing
  // facility.
  std::filesystem::copy_file(CORVANE_FAKE_FABRISK_SERVICE, program());
  // The throw happens while the start holds the service lock and leaves it broken. This call tells
  // of the interruption; the next start and stop find the state unavailable.
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", "id:1"}}), start_interrupted);
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", "id:1"}}), state_unavailable);
  EXPECT_EQ(answer("fabrisk_runtime_stop"), state_unavailable);
  // Alive has no error for a broken lock: what cannot be confirmed counts as not running.
  EXPECT_EQ(alive("id:1", "fabrisk-x"), "false");

  state->session->poison();
  EXPECT_EQ(answer("fabrisk_runtime_start"), state_unavailable);
  EXPECT_EQ(answer("fabrisk_runtime_stop"), state_unavailable);
}

TEST_F(WorkbenchCommands, AvailabilityFollowsTheProgramFileAndChangesNothing) {
  EXPECT_EQ(answer("fabrisk_runtime_available"), "true");
  std::filesystem::remove(program());
  EXPECT_EQ(answer("fabrisk_runtime_available"), "false");
  // Neither a folder of that name nor a link to a working program counts; it has to be a regular
  // file.
  std::filesystem::create_directory(program());
  EXPECT_EQ(answer("fabrisk_runtime_available"), "false");
  std::filesystem::remove(program());
  std::filesystem::create_symlink(CORVANE_FAKE_FABRISK_SERVICE, program());
  EXPECT_EQ(answer("fabrisk_runtime_available"), "false");
  // An unknown install folder makes the program unavailable and is not reported as an error.
  app->resource_dir = [] -> Result<std::filesystem::path> { return corvane::fail("unknown"); };
  EXPECT_EQ(answer("fabrisk_runtime_available"), "false");
  EXPECT_TRUE(events("start").empty());
  EXPECT_EQ(bound().generation, 0u);
}

TEST_F(WorkbenchCommands, AliveIsTrueOnlyForTheRunningStartsOwnPair) {
  EXPECT_EQ(alive("", "fabrisk-x"), "false") << "nothing recorded";
  const auto first = json::parse(answer("fabrisk_runtime_start", {{"account", "id:1"}}));
  const std::string generation = first["generation"];
  EXPECT_EQ(alive("id:1", generation), "true");
  EXPECT_EQ(alive("id:2", generation), "false");
  // The generation must match in full, so one more character is enough for "false".
  EXPECT_EQ(alive("id:1", generation + "0"), "false");

  ASSERT_EQ(answer("fabrisk_runtime_stop"), "null");
  const auto second = json::parse(answer("fabrisk_runtime_start", {{"account", "id:1"}}));
  // The account is the same, but each start has a generation of its own, so a page holding the old
  // one is told its service is gone.
  EXPECT_EQ(alive("id:1", generation), "false") << "an earlier start's generation";
  EXPECT_EQ(alive("id:1", second["generation"]), "true");

  // A start for another account that fails before replacing the record
  // leaves it recorded for a generation that is no longer current.
  std::filesystem::rename(program(), install_dir() / "away");
  // The start for "id:2" takes a new generation before it finds the program missing. The record
  // for "id:1" remains, but its generation is no longer current, hence "false" below.
  EXPECT_EQ(answer("fabrisk_runtime_start", {{"account", "id:2"}}), not_shipped);
  EXPECT_EQ(alive("id:1", second["generation"]), "false");
  std::filesystem::rename(install_dir() / "away", program());
  const auto third = json::parse(answer("fabrisk_runtime_start", {{"account", "id:1"}}));
  ASSERT_EQ(alive("id:1", third["generation"]), "true");
  const int pid = started_pids().back();
  ::kill(pid, SIGKILL);
  // The process has ended but has not been reaped, so the command must notice the death itself and
  // cannot go by the existence of the pid.
  ASSERT_TRUE(testing::ended_unreaped(pid));
  EXPECT_EQ(alive("id:1", third["generation"]), "false") << "the service died";

  EXPECT_EQ(answer("fabrisk_runtime_alive", {{"account", "id:1"}}),
            "invalid args `generation` for command `fabrisk_runtime_alive`: command "
            "fabrisk_runtime_alive missing required key generation");
  state->service->poison();
  EXPECT_EQ(alive("id:1", third["generation"]), "false");
}

TEST_F(WorkbenchCommands, AliveAndStopWaitForAStartThatWaitsAndTheStopCancelsIt) {
  const auto started = json::parse(answer("fabrisk_runtime_start", {{"account", "id:1"}}));
  // The next service holds until the file "go" appears, which keeps its start in progress.
  script({{"line", good_line()}, {"hold_until", "go"}});
  const auto waiting = begin("fabrisk_runtime_start", {{"account", "id:2"}});
  // Waiting for the log line makes sure the start is under way before alive is asked; otherwise
  // alive might answer for the old service.
  ASSERT_TRUE(eventually([&] { return logged("holding"); }));
  // This asks for the pair that was valid before the start. The answer comes after the start has
  // replaced it, so it is "false".
  const auto check =
      begin("fabrisk_runtime_alive", {{"account", "id:1"}, {"generation", started["generation"]}});
  release();
  ASSERT_TRUE(waiting.wait() && check.wait());
  const auto replaced = json::parse(text_of(waiting));
  EXPECT_EQ(replaced["account"], "id:2");
  EXPECT_EQ(text_of(check), "false") << "answered for what the start left";
  EXPECT_EQ(alive("id:2", replaced["generation"]), "true");

  // The file left by the release would let the third service through at once.
  std::filesystem::remove(service_dir() / "go");
  const auto cancelled = begin("fabrisk_runtime_start", {{"account", "id:3"}});
  // The log still has the first "holding" line, so the second one is awaited.
  ASSERT_TRUE(eventually([&] { return logged("holding", 2); }));
  // The stop does not wait for the held service to become ready; it cancels the start, so both
  // calls end without a release.
  EXPECT_EQ(answer("fabrisk_runtime_stop"), "null");
  EXPECT_EQ(text_of(cancelled), launch_cancelled);
  EXPECT_EQ(bound().account, std::nullopt);
  for (const int pid : started_pids()) EXPECT_FALSE(process_exists(pid));
  // One for each of the three services: the replaced, the stopped and the cancelled one.
  EXPECT_EQ(events("eof").size(), 3u);
  EXPECT_EQ(answer("fabrisk_runtime_stop"), "null") << "nothing runs";
}

TEST_F(WorkbenchCommands, WorkThatThrowsAnswersTheCommandsOwnText) {
  platform::fake::FakeProcesses broken;
  start_through(broken);
  const auto first = begin("fabrisk_runtime_start", {{"account", "id:1"}});
  // The start runs on another thread, so its process must exist before the test can print for it.
  ASSERT_TRUE(eventually([&] { return broken.started().size() == 1; }));
  // The fake process prints nothing by itself, so the test supplies the ready line. The generation
  // is "fabrisk-" followed by 32 characters, the same text alive is asked with below.
  broken.started()[0]->print(R"({"type":"fabrisk:ready","url":"http://127.0.0.1:4000/workspace/",)"
                             R"("access":[["workspace",4000,"fabrisk-)" +
                             std::string(32, '0') + "\"]]}\n");
  tasks.settle();
  ASSERT_EQ(json::parse(text_of(first))["account"], "id:1");
  broken.throwing.set("has_ended", "broken facility");
  // The first call meets the exception and answers that the state is unknown. The exception also
  // breaks the lock, so the second call gets the "false" of a broken lock.
  EXPECT_EQ(alive("id:1", "fabrisk-" + std::string(32, '0')), alive_unknown);
  EXPECT_EQ(alive("id:1", "fabrisk-" + std::string(32, '0')), "false") << "its lock broke";

  // The same for a stop, on a fresh state: the throw breaks the lock as well.
  broken.throwing.clear("has_ended");
  *state = Runtime{};
  // A fresh Runtime starts without sign-in, so the flag has to be set again.
  state->auth_ready->store(true);
  const auto second = begin("fabrisk_runtime_start", {{"account", "id:1"}});
  // The same facility counts on from the first start, so the new process is the second.
  ASSERT_TRUE(eventually([&] { return broken.started().size() == 2; }));
  // The ready line in its other accepted form, an array in place of an object.
  broken.started()[1]->print(R"(["fabrisk:ready","http://127.0.0.1:4000/workspace/",)"
                             R"([["workspace",4000,"fabrisk-)" +
                             std::string(32, '1') + "\"]]]\n");
  tasks.settle();
  ASSERT_EQ(json::parse(text_of(second))["account"], "id:1");
  broken.throwing.set("has_ended", "broken facility");
  // As with alive, the first stop reports the interruption and the second one finds the lock
  // broken.
  EXPECT_EQ(answer("fabrisk_runtime_stop"), stop_interrupted);
  EXPECT_EQ(answer("fabrisk_runtime_stop"), state_unavailable);
}

TEST_F(WorkbenchCommands, TheMainWindowsEndHandsTheStopOverWithoutWaitingForIt) {
  const auto started = json::parse(answer("fabrisk_runtime_start", {{"account", "id:1"}}));
  ASSERT_TRUE(started.is_object());
  std::vector<std::function<void()>> queued;
  // Replaces the task threads with a list, so the test decides when the work runs.
  app->spawn_blocking = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
  const auto main = fakes.windows.fake("main");
  shell::attach_window_events(*app, main);
  ASSERT_TRUE(main->destroy().has_value());
  // Destroying the window queues one piece of work and returns; the service is still running at
  // this point.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(events("eof").empty()) << "nothing stopped before the task runs";
  // Run here on the test's own thread, so the stop is complete when the checks below look at it.
  queued[0]();
  EXPECT_EQ(events("eof").size(), 1u);
  EXPECT_FALSE(process_exists(started_pids().at(0)));
  EXPECT_EQ(bound().account, std::nullopt);
}

}  // namespace
}  // namespace corvane::fabrisk
