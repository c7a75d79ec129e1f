// The README's main command without a terminal, as CI runs it: the script
// over this build's programs, its demonstration policy set, the daemon's
// start-up, the monitor's first states and the clean stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "testing/program_process.hpp"
#include "testing/temp_folder.hpp"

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

}  // namespace
