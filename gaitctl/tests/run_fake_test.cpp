// The README's main command over this build's programs: without a terminal,
// as CI runs it (its demonstration policy set, the daemon's start-up, the
// monitor's first states and the clean stop), and in a terminal, stopped
// from outside while the monitor is open.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "testing/program_process.hpp"
#include "testing/temp_folder.hpp"
#include "testing/tmux_pane.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The `policy` of every robot.state line of the output, in order.
std::vector<std::string> state_policies(const std::string& output) {
  std::vector<std::string> policies;
  for (const std::string& line : lines_of(output)) {
    if (!line.starts_with("{\"jsonrpc\"")) continue;
    auto message = json::parse(line);
    if (!message || !message->is_object()) continue;
    const json::Value* method = message->as_object().find("method");
    const json::Value* params = message->as_object().find("params");
    if (method == nullptr || *method != json::Value("robot.state") || params == nullptr ||
        !params->is_object())
      continue;
    const json::Value* policy = params->as_object().find("policy");
    policies.push_back(policy != nullptr && policy->is_string() ? policy->as_string() : "?");
  }
  return policies;
}

json::Value read_json(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  auto value = json::parse(text.str());
  EXPECT_TRUE(value) << path << ": " << (value ? "" : value.error().text);
  return value ? *value : json::Value();
}

TEST(RunFake, WithoutATerminalShowsTheGeneratedPolicyDrivingAndStopsCleanly) {
  testing::TempFolder dir{"run-fake"};
  auto env = testing::ProgramProcess::isolated_env(dir.path());
  env["ZORL_RUN_BUILD"] = ZORL_BUILD_DIR;
  testing::ProgramProcess run(RUN_FAKE_SCRIPT, {}, env);
  ASSERT_EQ(run.wait_exit(std::chrono::seconds(120)), 0) << run.output();

  EXPECT_EQ(run.lines_with({"hello -> ", R"("result":{"api_version":40)"}).size(), 1u)
      << run.output();
  EXPECT_EQ(run.lines_with({"startup status step=3 status=success"}).size(), 1u) << run.output();
  EXPECT_TRUE(run.lines_with({"policy unavailable"}).empty()) << run.output();
  EXPECT_EQ(run.lines_with({R"("reason": "enabled — driving")"}).size(), 1u) << run.output();

  // The first states once the policy has the robot, none of them the hold
  // or the home ramp before it.
  const std::vector<std::string> policies = state_policies(run.output());
  EXPECT_EQ(policies.size(), 3u) << run.output();
  EXPECT_TRUE(std::all_of(policies.begin(), policies.end(), [](const std::string& p) {
    return p == "stand" || p == "walk";
  })) << run.output();

  EXPECT_EQ(run.lines_with({"service shutdown requested signal=SIGTERM"}).size(), 1u)
      << run.output();
  EXPECT_EQ(run.lines_with({"gaitd stopped (exit 0); socket removed"}).size(), 1u) << run.output();
  const fs::path state = fs::path(ZORL_BUILD_DIR) / "fake";
  EXPECT_FALSE(fs::exists(state / "gaitd.sock"));

  // The set says what it is, and its exported models carry what the loader checks.
  const json::Value manifest = read_json(state / "policies/manifest.json");
  ASSERT_TRUE(manifest.is_object());
  const json::Value* demonstration = manifest.as_object().find("demonstration");
  ASSERT_NE(demonstration, nullptr);
  EXPECT_EQ(*demonstration, json::Value(true));
  for (const char* folder : {"velocity", "standup"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(fs::exists(state / "policies" / folder / "deployment-contract.json"));
    EXPECT_TRUE(read_json(state / "policies" / folder / "manifest.json").is_object());
  }
}

// The processes below `pid`, children first.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::istringstream children(
      testing::file_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children"));
  for (pid_t child; children >> child;) {
    found.push_back(child);
    for (pid_t below : descendants(child)) found.push_back(below);
  }
  return found;
}

bool gone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(RunFake, SigtermWhileTheMonitorIsOpenStopsMonitorAndDaemonAndGivesTheTerminalBack) {
  testing::TempFolder dir{"run-fake-term"};
  const std::string before = (dir / "stty-before").string();
  const std::string after = (dir / "stty-after").string();
  const std::string command = "stty -g > '" + before + "'; ZORL_RUN_BUILD='" ZORL_BUILD_DIR
                              "' '" RUN_FAKE_SCRIPT "'; echo \"exit=$?\"; stty -g > '" +
                              after + "'; if cmp -s '" + before + "' '" + after +
                              "'; then echo mode-restored; else echo mode-left-changed; fi; "
                              "exec cat";
  testing::TmuxPane pane(dir.path(), command, 120, 40);
  ASSERT_TRUE(pane.wait_for("loop rate ·", std::chrono::seconds(120)))
      << pane.capture();
  ASSERT_EQ(pane.query("#{alternate_on}"), "1");

  // The script is the one child of the pane's shell; the daemon and the
  // monitor run below it.
  const std::string shell = pane.query("#{pane_pid}");
  const std::vector<pid_t> below_shell = descendants(static_cast<pid_t>(std::stol(shell)));
  ASSERT_FALSE(below_shell.empty());
  const pid_t script = below_shell.front();
  const std::vector<pid_t> programs = descendants(script);
  ASSERT_GE(programs.size(), 2u) << "daemon and monitor";

  ASSERT_EQ(kill(script, SIGTERM), 0);
  // A guard against a script that sits the signal out, not a timing check.
  ASSERT_TRUE(pane.wait_for("mode-restored", std::chrono::seconds(30))) << pane.capture();
  const std::string screen = pane.capture();
  EXPECT_NE(screen.find("gaitd stopped (exit 0); socket removed"), std::string::npos) << screen;
  EXPECT_NE(screen.find("exit=0"), std::string::npos) << screen;
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
  for (pid_t pid : programs) {
    for (int i = 0; i < 300 && !gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone(pid)) << pid;
  }
  EXPECT_FALSE(fs::exists(fs::path(ZORL_BUILD_DIR) / "fake" / "gaitd.sock"));
}

}  // namespace
