/*
 * Checks how one run of the mesh helper turns a JSON request into a value or an error text. The
 * fixture calls run_mesh_helper on a temporary model folder, and a scripted fake helper leaves its
 * command line and the request it received in that folder for the tests to read back. Real
 * processes carry the scripted results and the overrun, while FakeProcesses injects failures to
 * start or query a process. The request and result files exist only for the exchange, so several
 * tests also check that none is left behind.
 */
#include "corvane/printer3d/mesh_helper.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "corvane/platform/fake/processes.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "mesh_helper_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;
using fixture::InstalledHelper;

// Exceptions are turned off in the parse, so a malformed file gives a discarded value instead of
// throwing. A missing file reads as empty text and ends the same way.
nlohmann::json json_in(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
}

// Files of the run's folder other than what the fake helper leaves to be looked at.
std::vector<std::string> exchange_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    // The fake helper's own records start with "helper-", so they pass this filter by and only
    // leftovers of the exchange are counted.
    if (name.starts_with("request-") || name.starts_with("result-")) names.push_back(name);
  }
  return names;
}

// Timing is copied into the host on each call of run, so a test may change the limit between two
// runs.
struct MeshHelperRun : ::testing::Test {
  MeshHelperRun() { fs::create_directories(folder); }

  Result<nlohmann::json> run(platform::Processes& processes,
                             nlohmann::json request = {{"action", "prepare"}}) {
    return run_mesh_helper({.resource_dir = [this]() -> Result<fs::path> { return resources; },
                            .processes = &processes,
                            .timing = timing},
                           folder, std::move(request));
  }

  testing::TempDir root;
  fs::path resources = root.path() / "resources";
  fs::path folder = root.path() / "model-7";
  // Members are initialised in the order they are declared, so resources has to stand above
  // helper, and root above both. The same order makes root the last of them to be destroyed.
  InstalledHelper helper{resources};
  platform::linux_desktop::PosixProcesses processes;
  HelperTiming timing{.limit = std::chrono::minutes(5), .poll = std::chrono::milliseconds(1)};
};

TEST_F(MeshHelperRun, TheProgramFormGetsTheExchangeFilesAndAnyExitStatusWithOkIsASuccess) {
  helper.install_program();
  helper.script({{"prepare",
                  {{"result", {{"ok", true}, {"value", {{"meshHash", "m1"}, {"faceCount", 4}}}}},
                   {"exit", 3}}}});
  const auto value = run(processes);
  ASSERT_TRUE(value.has_value()) << value.error().text;
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"meshHash":"m1","faceCount":4})"));

  const auto line = json_in(folder / "helper-command-line.json");
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[0], "--request");
  EXPECT_EQ(line[2], "--result");
  const fs::path request = line[1].get<std::string>(), result = line[3].get<std::string>();
  EXPECT_EQ(request.parent_path(), folder);
  EXPECT_EQ(result.parent_path(), folder);
  // "request-" is 8 characters long and the token takes the next 24. Rebuilding both names from it
  // proves that the pair shares one token and that nothing else stands in either name.
  const auto token = request.filename().string().substr(8, 24);
  EXPECT_EQ(request.filename(), "request-" + token + ".json");
  EXPECT_EQ(result.filename(), "result-" + token + ".json");
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The caller passed the action alone; the folder member is added on the way to the helper.
  EXPECT_EQ(json_in(folder / "helper-request.json"),
            nlohmann::json({{"action", "prepare"}, {"folder", folder.string()}}));
  EXPECT_TRUE(exchange_files(folder).empty());

  // Every run has its own pair.
  ASSERT_TRUE(run(processes).has_value());
  EXPECT_NE(json_in(folder / "helper-command-line.json")[1], line[1]);
}

TEST_F(MeshHelperRun, TheInterpreterFormRunsTheScriptInIsolatedMode) {
  helper.install_interpreter();
  helper.script({{"slice", {{"result", {{"ok", true}, {"value", "sliced"}}}}}});
  const auto value = run(processes, {{"action", "slice"}, {"printerId", "p1"}});
  ASSERT_TRUE(value.has_value()) << value.error().text;
  EXPECT_EQ(*value, "sliced");
  const auto line = json_in(folder / "helper-command-line.json");
  ASSERT_EQ(line.size(), 7u);
  EXPECT_EQ(line[0], "-I");
  EXPECT_EQ(line[1], "-B");
  EXPECT_EQ(line[2], (helper.worker() / "app" / "worker.py").string());
  EXPECT_EQ(line[3], "--request");
  EXPECT_EQ(line[5], "--result");
  EXPECT_EQ(
      json_in(folder / "helper-request.json"),
      nlohmann::json({{"action", "slice"}, {"printerId", "p1"}, {"folder", folder.string()}}));

  // The program form wins where both are installed.
  helper.install_program();
  ASSERT_TRUE(run(processes, {{"action", "slice"}}).has_value());
  // The argument count tells the forms apart: four for the program, seven for the interpreter,
  // which also gets -I, -B and the script's path.
  EXPECT_EQ(json_in(folder / "helper-command-line.json").size(), 4u);
}

TEST_F(MeshHelperRun, WhatTheResultSaysDecidesTheOutcome) {
  helper.install_program();
  // Only a JSON true in "ok" is a success: the string "true" fails and its error "x" is passed on.
  // An error text is kept even when empty, while a missing or non-text one becomes helper_failed.
  // Without a result file the outcome is file_not_ready, whether the exit status is 0 or 2.
  const struct {
    nlohmann::json step;
    std::string expected;  // the value's JSON text, or the failure
  } cases[] = {
      {{{"result", {{"ok", true}}}}, "null"},
      {{{"result", {{"ok", true}, {"value", {1, 2}}}}, {"exit", 1}}, "[1,2]"},
      {{{"result", {{"ok", false}, {"error", ""}}}}, ""},
      {{{"result", {{"ok", false}, {"error", "网格无法修复"}}}}, "网格无法修复"},
      {{{"result", {{"ok", false}, {"error", 7}}}}, helper_failed},
      {{{"result", {{"ok", false}}}}, helper_failed},
      {{{"result", {{"ok", "true"}, {"error", "x"}}}}, "x"},
      {{{"result", {1, 2}}}, helper_failed},
      {{{"exit", 0}}, file_not_ready},
      {{{"exit", 2}}, file_not_ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.dump());
    helper.script({{"prepare", c.step}});
    const auto value = run(processes);
    EXPECT_EQ(value ? value->dump() : value.error().text, c.expected);
    EXPECT_TRUE(exchange_files(folder).empty());
  }
}

TEST_F(MeshHelperRun, AHelperThatOverrunsItsLimitIsEnded) {
  helper.install_program();
  helper.script({{"prepare", {{"result", {{"ok", true}}}, {"keep_running", true}}}});
  // With a limit of zero the running helper is over time at once. The script offers an ok result,
  // yet the overrun decides the outcome.
  timing.limit = std::chrono::milliseconds(0);
  const auto value = run(processes);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().text, helper_overran);
  EXPECT_TRUE(exchange_files(folder).empty());
}

TEST_F(MeshHelperRun, AHelperThatIsMissingOrCannotRunSaysWhy) {
  platform::fake::FakeProcesses fake;
  EXPECT_EQ(run(fake).error().text, helper_missing);
  helper.install_interpreter();
  // An interpreter without its script counts as no helper at all, and nothing is started for it.
  fs::remove(helper.worker() / "app" / "worker.py");
  EXPECT_EQ(run(fake).error().text, helper_missing);
  EXPECT_TRUE(fake.started().empty());
  // The folder lookup's own text, "unknown", does not reach the caller; a fixed message takes its
  // place.
  EXPECT_EQ(run_mesh_helper({.resource_dir = [] { return Result<fs::path>(fail("unknown")); },
                             .processes = &fake},
                            folder, {{"action", "prepare"}})
                .error()
                .text,
            helper_folder_unknown);

  helper.install_program();
  fake.failures.set("start", "Exec format error");
  EXPECT_EQ(run(fake).error().text, helper_not_started);
  fake.failures.clear("start");

  fake.failures.set("has_ended", "No child processes");
  EXPECT_EQ(run(fake).error().text, helper_unqueryable);
  fake.failures.clear("has_ended");
  // A pretended process without streams runs until it is ended.
  timing.limit = std::chrono::milliseconds(0);
  EXPECT_EQ(run(fake).error().text, helper_overran);
  EXPECT_TRUE(exchange_files(folder).empty());
  const auto started = fake.started();
  // The refused start is not counted. The first process is the one that could not be queried, the
  // second the one that overran, which is terminated and then waited for.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1]->events(), (std::vector<std::string>{"terminate", "wait"}));
  EXPECT_EQ(started[0]->spec().program, helper.worker() / "corvane-printer-worker.exe");
  EXPECT_TRUE(started[0]->spec().working_dir.empty());
  EXPECT_EQ(started[0]->spec().input, platform::StreamUse::null_device);
  EXPECT_EQ(started[0]->spec().output, platform::StreamUse::null_device);

  // A request that cannot be written starts nothing.
  fs::create_directories(folder.parent_path() / "gone");
  fs::remove_all(folder);
  EXPECT_EQ(run(fake).error().text, file_not_written);
  // Still the two from before: the request file has to be written before the helper is started.
  EXPECT_EQ(fake.started().size(), 2u);
}

}  // namespace
}  // namespace corvane::printer3d
