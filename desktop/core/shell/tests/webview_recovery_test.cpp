#include "corvane/shell/webview_recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::shell::webview_recovery {
namespace {

using namespace std::chrono_literals;
using platform::ProcessFailure;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The main window with the watcher installed, on stepped clocks; log lines
// are written at once.
struct Recovery : ::testing::Test {
  Recovery() {
    platform::WindowConfig config;
    config.label = "main";
    main = fakes.windows.open(config);
    install(main, {fakes.windows,
                   fakes.dialogs,
                   fakes.loop,
                   fakes.folders,
                   [](std::function<void()> work) { work(); },
                   {[this] { return std::chrono::steady_clock::time_point(monotonic); },
                    [this] { return std::chrono::system_clock::time_point(wall); }}});
  }
  void exit_at(std::chrono::duration<double> at,
               ProcessFailure kind = ProcessFailure::renderer_exited) {
    monotonic = std::chrono::duration_cast<std::chrono::steady_clock::duration>(at) + 1000s;
    wall = 1'765'000'000s + std::chrono::duration_cast<std::chrono::seconds>(at);
    main->handlers().process_failed(kind);
  }
  std::string log() const {
    std::ifstream file(root.path() / "local/logs/webview-recovery.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  std::size_t reloads() const {
    return std::ranges::count(main->operations(), std::string("reload"));
  }
  std::size_t dialogs_shown() {
    fakes.loop.drain();
    return fakes.dialogs.messages().size();
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  std::shared_ptr<platform::fake::FakeWebView> main;
  std::chrono::steady_clock::duration monotonic{};
  std::chrono::system_clock::duration wall{};
};

TEST_F(Recovery, ReloadsWhileExitsStayAMinuteApartThenGivesUpOnceWithOneDialog) {
  exit_at(0s);
  exit_at(60s);  // exactly the spacing: still reloaded
  EXPECT_EQ(reloads(), 2u);
  EXPECT_EQ(dialogs_shown(), 0u);
  exit_at(119.9s);
  EXPECT_EQ(reloads(), 2u);
  // The dialog waits for the UI thread to finish the event.
  EXPECT_TRUE(fakes.dialogs.messages().empty());
  ASSERT_EQ(dialogs_shown(), 1u);
  const auto dialog = fakes.dialogs.messages()[0];
  EXPECT_EQ(dialog.title, "页面运行异常");
  EXPECT_EQ(dialog.text, "页面发生多次异常或重新加载失败。请关闭并重新打开 Pelicorn。");
  EXPECT_EQ(dialog.kind, platform::MessageDialog::Kind::warning);
  EXPECT_EQ(dialog.owner_label, "main");
  EXPECT_TRUE(dialog.buttons.empty());  // the dialog service's own single button
  EXPECT_EQ(log(),
            "1765000000 webview_renderer_exit recovery=reload\n"
            "1765000060 webview_renderer_exit recovery=reload\n"
            "1765000119 webview_renderer_exit recovery=stopped\n");

  exit_at(10'000s);
  EXPECT_EQ(reloads(), 2u);
  EXPECT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(std::ranges::count(log(), '\n'), 3);
}

TEST_F(Recovery, ExitsAMinuteOrMoreApartReloadEveryTime) {
  for (int i = 0; i < 5; ++i) exit_at(std::chrono::seconds(61 * i));
  EXPECT_EQ(reloads(), 5u);
  EXPECT_EQ(dialogs_shown(), 0u);
}

TEST_F(Recovery, AReloadThatCannotStartStopsRecoveryForTheRun) {
  main->failures.set("reload", "the web view refused");
  exit_at(0s);
  main->failures.clear("reload");
  EXPECT_EQ(log(), "1765000000 webview_renderer_exit recovery=reload_failed\n");
  EXPECT_EQ(dialogs_shown(), 1u);
  exit_at(3600s);
  EXPECT_EQ(reloads(), 0u);
  EXPECT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(std::ranges::count(log(), '\n'), 1);
}

TEST_F(Recovery, OtherProcessFailuresChangeNothing) {
  for (const auto kind : {ProcessFailure::browser_exited, ProcessFailure::renderer_unresponsive,
                          ProcessFailure::frame_renderer_exited, ProcessFailure::other_exited})
    exit_at(0s, kind);
  EXPECT_TRUE(main->operations().empty());
  EXPECT_EQ(log(), "");
  // Still fresh: the next renderer exit soon after is the first one.
  exit_at(1s);
  EXPECT_EQ(reloads(), 1u);
  EXPECT_EQ(dialogs_shown(), 0u);
}

TEST_F(Recovery, AnUnwritableLogIsReportedAndRecoveryGoesOn) {
  std::filesystem::create_directories(root.path() / "local/logs/webview-recovery.log");
  CaptureStderr();
  exit_at(0s);
  exit_at(30s);
  const std::string errors = GetCapturedStderr();
  EXPECT_EQ(reloads(), 1u);
  EXPECT_EQ(dialogs_shown(), 1u);
  EXPECT_EQ(std::ranges::count(errors, '\n'), 2) << errors;
  EXPECT_TRUE(errors.starts_with("记录 WebView2 恢复事件失败：")) << errors;

  // Without a log folder at all the line is dropped silently.
  fakes.folders.failures.set("local_dir", "no local folder");
  CaptureStderr();
  exit_at(100s);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(RecoveryLog, SecondsAreWholeAndNeverBelowZero) {
  using std::chrono::system_clock;
  EXPECT_EQ(log_line(system_clock::time_point(1'700'000'000'999ms), "reload"),
            "1700000000 webview_renderer_exit recovery=reload\n");
  EXPECT_EQ(log_line(system_clock::time_point(-5s), "stopped"),
            "0 webview_renderer_exit recovery=stopped\n");
}

}  // namespace
}  // namespace corvane::shell::webview_recovery
