#pragma once
// The print commands on a harness bridge over the fakes, their data folder
// in the harness's temporary root, tasks on threads of their own that are
// joined before the fixture goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/printer3d/print_commands.hpp"
#include "corvane/printer3d/state.hpp"
#include "corvane/sha256.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/task_threads.hpp"
#include "mesh_helper_fixture.hpp"

namespace corvane::printer3d::fixture {

// Starts programs as `real` does, after signing the account out.
class SigningOutProcesses final : public platform::Processes {
 public:
  SigningOutProcesses(platform::Processes& real, const platform::ManagedStates& states)
      : real_(real), states_(states) {}
  Result<std::unique_ptr<platform::Process>> start(const platform::ProcessSpec& spec) override {
    forget_account_binding(states_);
    return real_.start(spec);
  }

 private:
  platform::Processes& real_;
  const platform::ManagedStates& states_;
};

// The fake's dialogs, with the account signed out while one is open.
class SigningOutDialogs final : public platform::Dialogs {
 public:
  SigningOutDialogs(platform::Dialogs& real, const platform::ManagedStates& states)
      : real_(real), states_(states) {}
  Result<void> message(const platform::MessageDialog& dialog,
                       std::function<void(std::optional<std::size_t>)> answer) override {
    return real_.message(dialog, std::move(answer));
  }
  platform::FileChoice save_file(const platform::FileDialog& dialog) override {
    forget_account_binding(states_);
    return real_.save_file(dialog);
  }
  platform::FileChoice open_file(const platform::FileDialog& dialog) override {
    forget_account_binding(states_);
    return real_.open_file(dialog);
  }

 private:
  platform::Dialogs& real_;
  const platform::ManagedStates& states_;
};

// Starts programs as `real` does once the gate is open.
class GatedProcesses final : public platform::Processes {
 public:
  explicit GatedProcesses(platform::Processes& real) : real_(real) {}
  Result<std::unique_ptr<platform::Process>> start(const platform::ProcessSpec& spec) override {
    gate.wait();
    return real_.start(spec);
  }
  testing::Gate gate;

 private:
  platform::Processes& real_;
};

struct PrintCommands : ::testing::Test {
  PrintCommands() {
    const auto added = add_print_commands(
        harness.bridge,
        {.state = state,
         .folders = [this]() -> const platform::KnownFolders* {
           if (folders_asked) folders_asked();
           return &harness.fakes.folders;
         },
         .spawn_blocking = tasks.spawner(),
         .box =
             [this] {
               return BoxAccess{"relay.test", box.seam_for("relay.test", box_port)};
             },
         .mesh_helper =
             [this] {
               return MeshHelperHost{
                   .resource_dir = [this]() -> Result<std::filesystem::path> { return resources; },
                   .processes = helper_processes,
                   .timing = {.limit = std::chrono::minutes(5),
                              .poll = std::chrono::milliseconds(1)}};
             },
         .dialogs = [this] { return dialogs; },
         .environment = [this](const std::string& name) -> std::optional<std::string> {
           std::lock_guard lock(environment_mutex);
           const auto it = environment.find(name);
           if (it == environment.end()) return std::nullopt;
           return it->second;
         },
         .progress_interval = std::chrono::milliseconds(0)});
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

  // A call from the main window whose answer the test takes later with `finish`.
  testing::PendingCall start(const std::string& command, const std::string& args) {
    auto window = harness.fakes.windows.find("main");
    if (!window) {
      platform::WindowConfig config;
      config.label = "main";
      config.url = testing::From{}.url;
      window = harness.fakes.windows.open(std::move(config));
    }
    return {harness.bridge, command, nlohmann::json::parse(args), std::move(window)};
  }
  std::string finish(const testing::PendingCall& call) {
    const auto answer = call.wait(&harness.fakes.loop);
    return answer ? testing::answer_text(*answer) : "never answered";
  }

  // A request about model 7 of task "j3" of account "a1" on box "d2";
  // `members` are further members of the request, as JSON text.
  static std::string model_request(const std::string& members = "") {
    return R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2","jobId":"j3",)"
           R"("modelVersion":7})" +
           (members.empty() ? "" : "," + members) + "}}";
  }
  std::string on_model(const std::string& command, const std::string& members = "") {
    return outcome(command, model_request(members));
  }

  // An empty file named like the slicer, found by the search under "ProgramFiles".
  std::filesystem::path install_slicer() {
    const auto slicer =
        harness.root.path() / "pf" / "Anycubic Slicer Next" / "AnycubicSlicerNext.exe";
    write(slicer, "");
    std::lock_guard lock(environment_mutex);
    environment["ProgramFiles"] = (harness.root.path() / "pf").string();
    return slicer;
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

  // What the box answers, by request.
  void answer_box(std::function<testing::PeerResponse(const testing::PeerRequest&)> answers) {
    std::lock_guard lock(box_mutex);
    box_answers = std::move(answers);
  }

  testing::TaskThreads tasks;
  testing::Harness harness;
  std::shared_ptr<PrinterState> state = std::make_shared<PrinterState>();
  std::filesystem::path resources = harness.root.path() / "resources";
  InstalledHelper helper{resources};
  platform::linux_desktop::PosixProcesses processes;
  // How the helper is started; a test may put a recording layer in front.
  platform::Processes* helper_processes = &processes;
  // The dialogs the commands open; a test may put a layer in front.
  platform::Dialogs* dialogs = &harness.fakes.dialogs;
  // Runs whenever a command asks for the folders (after its first binding
  // check); set before the call, on the test thread.
  std::function<void()> folders_asked;
  // The environment the slicer search reads.
  std::mutex environment_mutex;
  std::map<std::string, std::string> environment;
  std::mutex box_mutex;
  std::function<testing::PeerResponse(const testing::PeerRequest&)> box_answers =
      [](const testing::PeerRequest&) { return testing::PeerResponse{.status = 404}; };
  testing::TestCa ca;
  testing::HttpsPeer box{
      ca, {"relay.test"}, [this](const testing::PeerRequest& request) {
        std::function<testing::PeerResponse(const testing::PeerRequest&)> answers;
        {
          std::lock_guard lock(box_mutex);
          answers = box_answers;
        }
        return answers(request);
      }};
};

}  // namespace corvane::printer3d::fixture
