#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/printer3d/guard.hpp"
#include "corvane/printer3d/state.hpp"
#include "corvane/printer3d/task_store.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

// The program as assembled: the command is on its bridge and nothing is bound yet.
TEST(PrintStatusCommand, TheAssembledProgramRefusesItUntilABoxConfirmedTheAccount) {
  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  auto app = assemble();
  testing::TaskThreads tasks;  // ends before the program it runs tasks of
  app->context = generated_context(std::make_unique<EmbeddedAssets>());
  app->desktop = &desktop;
  app->spawn_blocking = tasks.spawner();
  platform::WindowConfig config;
  config.label = "main";
  config.url = std::string(platform::local_origin) + "/index.html";
  const auto window = fakes.windows.open(std::move(config));
  const auto args = nlohmann::json::parse(
      R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3","modelVersion":7}}})");
  const auto call = [&] {
    return testing::answer_text(
        *testing::PendingCall(*app->bridge, "printer_status", args, window).wait(&fakes.loop));
  };
  EXPECT_EQ(call(), printer3d::binding_changed);

  app->states.find<printer3d::PrinterState>()->preparation.with([](printer3d::Preparation& p) {
    p.binding = printer3d::AccountBinding{"a1", "d2"};
  });
  EXPECT_EQ(nlohmann::json::parse(call()), printer3d::default_status());
  EXPECT_TRUE(fs::is_directory(root.path() / "data" / "printer3d"));
  tasks.settle();
}

}  // namespace
}  // namespace corvane::shell
