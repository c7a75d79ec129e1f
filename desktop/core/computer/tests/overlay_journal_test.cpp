// The overlay runs on the UI thread: its stop and take-over change the state
// at once and leave the journal's write and flush to the blocking pool.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "corvane/computer/overlay.hpp"
#include "overlay_fixture.hpp"

namespace corvane::computer {
namespace {

using Kind = platform::InputEvent::Kind;

struct OverlayJournal : OverlayFixture {
  OverlayJournal() {
    context.journal_work = [this](std::function<void()> write) {
      held.push_back(std::move(write));
    };
  }
  void run_held() {
    for (auto& write : std::exchange(held, {})) write();
  }
  std::vector<std::function<void()>> held;
};

TEST_F(OverlayJournal, TheTakeOverAndTheStopAnswerAtOnceAndWriteTheJournalOffTheUiThread) {
  set_up();
  start_connection();
  run_task();
  desktop.set_foreground(other_app);
  desktop.push_input({.kind = Kind::keyboard});
  overlay().tick();
  EXPECT_EQ(record().current_task_id, std::nullopt) << "the take-over stopped the task at once";
  EXPECT_TRUE(journal_lines().empty()) << "the journal was written on the UI thread";
  ASSERT_EQ(held.size(), 1u);

  overlay().press(stop_button_command);
  EXPECT_FALSE(record().enabled) << "the stop took effect at once";
  EXPECT_TRUE(journal_lines().empty()) << "the journal was written on the UI thread";
  ASSERT_EQ(held.size(), 2u);

  run_held();
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("log")["status"], "taken_over");
  EXPECT_EQ(lines[1].at("log")["status"], "disabled");
}

}  // namespace
}  // namespace corvane::computer
