#pragma once
// The file commands over the fakes, called from a window as the page calls
// them: on a host with the delivery's commands, or on whatever program the
// test makes (the shell's tests make the assembled one). Tasks the commands
// start run on threads of their own and are joined before the fixture goes;
// UI work is run while a call waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "delivery_host.hpp"

namespace corvane::delivery::fixture {

inline const std::string own_page = std::string(platform::local_origin) + "/index.html";

using MakeProgram = std::function<std::unique_ptr<host::Host>(platform::Desktop&)>;

struct FileCommands : ::testing::Test {
  explicit FileCommands(const MakeProgram& make = delivery_host) : app(make(desktop)) {
    app->spawn_blocking = tasks.spawner();
  }
  ~FileCommands() override { settle(); }

  void settle() { tasks.settle(); }

  std::shared_ptr<platform::fake::FakeWebView> window(const std::string& label,
                                                      const std::string& url) {
    auto found = fakes.windows.fake(label);
    if (!found) {
      platform::WindowConfig config;
      config.label = label;
      found = fakes.windows.open(std::move(config));
    }
    found->set_url(url);
    return found;
  }

  Result<platform::Answer> call(const std::string& command, nlohmann::json args,
                                const std::string& label = "main",
                                const std::string& url = own_page) {
    auto answer = testing::PendingCall(*app->bridge, command, std::move(args), window(label, url))
                      .wait(&fakes.loop);
    if (!answer) return fail(command + " never answered");
    return std::move(*answer);
  }

  // The answer's JSON or the refusal text.
  std::string outcome(const std::string& command, nlohmann::json args,
                      const std::string& label = "main", const std::string& url = own_page) {
    return testing::answer_text(call(command, std::move(args), label, url));
  }

  static std::string content(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static void write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

  static std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  std::filesystem::path downloads() const { return root.path() / "downloads"; }

  corvane::testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  std::unique_ptr<host::Host> app;
  testing::TaskThreads tasks;
};

}  // namespace corvane::delivery::fixture
