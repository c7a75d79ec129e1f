/*
 * Checks how startup steps get into the shared startup document and the log. publish shortens the
 * detail of a waiting step, compares the entry with the stored one and, only if it differs, stores
 * a new document, raises the version and logs one line. prepare builds an entry ahead of time that
 * publish takes later. The tests read the result back as JSON text, by version number and through
 * captured log records.
 */
#include "gaitd/seam/startup_status.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.hpp"
#include "zorl/log.hpp"

namespace gaitd {
namespace {

std::shared_ptr<SharedState> make_shared_state(const zorl::Clock& clock) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  return SharedState::create(std::move(inputs), clock).value();
}

// Member order matters: shared is initialised from clock, so clock has to be declared first, and
// it is then also destroyed last.
struct StartupStatusRig {
  zorl::ManualClock clock;
  std::shared_ptr<SharedState> shared = make_shared_state(clock);
  zorl::log::Capture log;

  std::string document() const { return json::to_string(*shared->startup.borrow()); }
  std::vector<zorl::log::Record> lines() const { return log.with_message("startup status"); }
};

// The build id joins the document with the first published step. Before that the text is just the
// empty steps object, so this helper does not fit there.
std::string with_build(const std::string& steps) {
  return std::string(R"({"build":")") + BUILD_ID + R"(","steps":)" + steps + "}";
}

TEST(StartupStatus, BeforeAnyStepOnlyEmptySteps) {
  StartupStatusRig rig;
  EXPECT_EQ(rig.document(), R"({"steps":{}})");
}

TEST(StartupStatus, WaitingDetailLosesTheBusCountersInDocumentAndLog) {
  StartupStatusRig rig;
  auto subscriber = rig.shared->startup.subscribe();
  // The cut starts at "; request_sent=", so the separator goes too and "sentence" is left without
  // trailing punctuation.
  startup_status::publish(*rig.shared, 2, "waiting", "sentence; request_sent=1, rx_bytes=0");

  EXPECT_EQ(rig.document(), with_build(R"({"2":{"detail":"sentence","status":"waiting"}})"));
  EXPECT_TRUE(subscriber.has_changed());
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::info);
  EXPECT_EQ(lines[0].target, "gaitd");
  EXPECT_EQ(lines[0].field("step"), "2");
  EXPECT_EQ(lines[0].field("status"), "waiting");
  EXPECT_EQ(lines[0].field("detail"), "sentence");
}

TEST(StartupStatus, OnlyWaitingDetailsAreCut) {
  const char* detail = "bus timeout; request_sent=3, rx_bytes=0";
  struct Case {
    const char* status;
    const char* detail;
    const char* stored;
  };
  // The first two rows carry counters under other statuses and must stay whole. With two markers
  // in a waiting detail the cut is at the first, leaving "a", and an empty detail stays empty.
  const Case cases[] = {
      {"failed", detail, detail},
      {"starting", detail, detail},
      {"waiting", "no counters here", "no counters here"},
      {"waiting", "a; request_sent=1; request_sent=2", "a"},
      {"waiting", "", ""},
  };
  for (const Case& c : cases) {
    StartupStatusRig rig;
    startup_status::publish(*rig.shared, 3, c.status, c.detail);
    // Keeps the document alive while entry refers into it.
    const auto document = rig.shared->startup.borrow();
    const auto& entry = *document->as_object().find("steps")->as_object().find("3");
    EXPECT_EQ(entry.as_object().find("detail")->as_string(), c.stored) << c.status << c.detail;
    EXPECT_EQ(entry.as_object().find("status")->as_string(), c.status);
  }
}

// Callers repeat a step every attempt; only a real change is seen and logged.
TEST(StartupStatus, RepeatingAStepChangesNothing) {
  StartupStatusRig rig;
  startup_status::publish(*rig.shared, 2, "waiting", "等待全部关节的新鲜反馈；未发送目标");
  const auto version = rig.shared->startup.version();
  // Subscribes after the first publication, so has_changed would report only what the repeated
  // calls do.
  auto subscriber = rig.shared->startup.subscribe();

  startup_status::publish(*rig.shared, 2, "waiting", "等待全部关节的新鲜反馈；未发送目标");
  // Cut to the same sentence: still the same entry.
  startup_status::publish(*rig.shared, 2, "waiting",
                          "等待全部关节的新鲜反馈；未发送目标; request_sent=9");
  EXPECT_EQ(rig.shared->startup.version(), version);
  EXPECT_FALSE(subscriber.has_changed());
  EXPECT_EQ(rig.lines().size(), 1u);

  // The same detail under another status is a change.
  startup_status::publish(*rig.shared, 2, "success", "等待全部关节的新鲜反馈；未发送目标");
  // Status and detail together decide whether an entry is the same, so a new status alone raises
  // the version by one and adds a log line.
  EXPECT_EQ(rig.shared->startup.version(), version + 1);
  EXPECT_EQ(rig.lines().size(), 2u);
}

TEST(StartupStatus, StepsListInNumberOrderAndLaterEntriesReplace) {
  StartupStatusRig rig;
  // Steps arrive as 4, 1, 3, 3 and are listed as 1, 3, 4. The second entry for 3 replaces the
  // first completely, status included.
  startup_status::publish(*rig.shared, 4, "starting", "等待首个 50 Hz 控制周期完成");
  startup_status::publish(*rig.shared, 1, "success",
                          "配置读取、实例锁、IPC socket、控制线程已启动");
  startup_status::publish(*rig.shared, 3, "success", "随包模型可用");
  startup_status::publish(*rig.shared, 3, "waiting", "again");
  EXPECT_EQ(
      rig.document(),
      with_build(
          R"({"1":{"detail":"配置读取、实例锁、IPC socket、控制线程已启动","status":"success"},)"
          R"("3":{"detail":"again","status":"waiting"},)"
          R"("4":{"detail":"等待首个 50 Hz 控制周期完成","status":"starting"}})"));
}

// The control thread prepares its first tick's record at start (that tick's
// allocation test shows it then costs nothing); a step another thread
// published in between stays.
TEST(StartupStatus, APreparedStepLandsAndKeepsStepsPublishedSinceItWasMade) {
  StartupStatusRig rig;
  auto first = startup_status::prepare(*rig.shared, 4, "success", "first");
  EXPECT_EQ(rig.document(), R"({"steps":{}})") << "preparing publishes nothing";
  startup_status::publish(*rig.shared, std::move(first));
  EXPECT_EQ(rig.document(), with_build(R"({"4":{"detail":"first","status":"success"}})"));

  // Made while the document holds step 4 alone. Step 1 is added before it is published, so
  // publishing has to merge the entry into the current document; storing a copy from the time of
  // preparing would lose step 1.
  auto late = startup_status::prepare(*rig.shared, 3, "success", "late");
  startup_status::publish(*rig.shared, 1, "success", "meanwhile");
  startup_status::publish(*rig.shared, std::move(late));
  EXPECT_EQ(rig.document(), with_build(R"({"1":{"detail":"meanwhile","status":"success"},)"
                                       R"("3":{"detail":"late","status":"success"},)"
                                       R"("4":{"detail":"first","status":"success"}})"));
  // One line for each of the three publications; the two prepare calls log nothing.
  EXPECT_EQ(rig.lines().size(), 3u);
}

}  // namespace
}  // namespace gaitd
