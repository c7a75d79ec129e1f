#pragma once
// Computer control's state over the fakes: windows that record events, a
// UI loop the test drains, and a data folder in a temporary directory.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corvane/computer/identity.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::computer {

struct Lifecycle : ::testing::Test {
  Lifecycle() {
    (void)state.computer_id.with([](std::string& id) { id = "windows-" + std::string(32, 'a'); });
  }

  void attach() {
    (void)state.app_handle.with([&](std::optional<AppHandle>& handle) {
      handle = AppHandle{&fakes.windows, &fakes.loop, &fakes.folders};
    });
  }
  void connect(std::vector<std::string> apps = {"C:\\Apps\\Editor.exe"}) {
    (void)state.core.with([&](ControlRecord& record) {
      record.enabled = true;
      record.connected = true;
      record.allowed_apps = std::move(apps);
    });
  }
  // A journal and a connection in their slots, as a started connection leaves them.
  void start_connection() {
    auto opened = outbox::open(journal_dir(), "acct", "dev");
    ASSERT_TRUE(opened.has_value());
    journal = std::make_shared<Journal>(std::move(*opened));
    connection = std::make_shared<ConnectionHandle>();
    connection->journal = journal;
    connection->generation = state.connection_generation.load();
    (void)state.journal.with([&](SharedJournal& slot) { slot = journal; });
    (void)state.connection.with(
        [&](std::shared_ptr<ConnectionHandle>& slot) { slot = connection; });
  }

  // From now on every line of the current journal fails to reach the disk.
  void fail_journal_flushes() {
    (void)journal->with(
        [](outbox::Outbox& outbox) { outbox.file_ops.sync = [](int) { return false; }; });
  }

  std::filesystem::path journal_dir() const { return root.path() / "data/computer-control"; }
  std::vector<nlohmann::json> journal_lines() const {
    std::ifstream file(outbox::journal_path(journal_dir(), "acct", "dev"));
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The state events delivered to the windows since the last look.
  std::vector<nlohmann::json> events() {
    fakes.loop.drain();
    const auto all = fakes.windows.events();
    std::vector<nlohmann::json> payloads;
    for (auto event = all.begin() + seen_events; event != all.end(); ++event) {
      EXPECT_EQ(event->name, state_event);
      payloads.push_back(event->payload);
    }
    seen_events = all.size();
    return payloads;
  }
  std::string status_text() { return status_json(current_status(state)).dump(); }
  ControlRecord record() {
    return state.core.with_even_if_broken([](ControlRecord& record) { return record; });
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  ComputerState state;
  SharedJournal journal;
  std::shared_ptr<ConnectionHandle> connection;
  std::size_t seen_events = 0;
};

}  // namespace corvane::computer
