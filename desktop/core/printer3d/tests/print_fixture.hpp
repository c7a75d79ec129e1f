#pragma once
// The print commands on a harness bridge over the fakes, their data folder
// in the harness's temporary root, tasks on threads of their own that are
// joined before the fixture goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "corvane/printer3d/print_commands.hpp"
#include "corvane/printer3d/state.hpp"
#include "corvane/sha256.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"

namespace corvane::printer3d::fixture {

struct PrintCommands : ::testing::Test {
  PrintCommands() {
    const auto added = add_print_commands(
        harness.bridge,
        {.state = state,
         .folders = [this]() -> const platform::KnownFolders* { return &harness.fakes.folders; },
         .spawn_blocking = tasks.spawner()});
    EXPECT_TRUE(added.has_value());
  }
  ~PrintCommands() override { tasks.settle(); }

  void bind(const std::string& account, const std::string& device) {
    state->preparation.with([&](Preparation& p) { p.binding = AccountBinding{account, device}; });
  }

  // `args` is JSON text, so numbers have the types the page's text gives them.
  std::string outcome(const std::string& command, const std::string& args,
                      testing::From from = {}) {
    return testing::answer_text(harness.call(command, nlohmann::json::parse(args), from));
  }

  // `printer_status` for a model of account "a1" on box "d2".
  std::string status(const std::string& job = "j3", int version = 7) {
    return outcome("printer_status", R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2",)"
                                     R"("jobId":")" +
                                         job + R"(","modelVersion":)" + std::to_string(version) +
                                         "}}}");
  }

  std::filesystem::path data() const { return harness.root.path() / "data" / "printer3d"; }
  std::filesystem::path model(const std::string& account = "a1", const std::string& device = "d2",
                              const std::string& job = "j3", int version = 7) const {
    return data() / sha256_hex(account) / sha256_hex(device) / job /
           ("model-" + std::to_string(version));
  }

  static void write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string content(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  testing::TaskThreads tasks;
  testing::Harness harness;
  std::shared_ptr<PrinterState> state = std::make_shared<PrinterState>();
};

}  // namespace corvane::printer3d::fixture
