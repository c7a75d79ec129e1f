#include "corvane/computer/catalogue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corvane/platform/fake/computer_desktop.hpp"
#include "corvane/platform/fake/dialogs.hpp"
#include "corvane/platform/fake/windows.hpp"
#include "corvane/testing/png_reader.hpp"

namespace corvane::computer {
namespace {

using platform::ProcessAccess;
using platform::ProgramDescription;
using platform::ProgramIcon;
using platform::ScreenRect;
using platform::WindowFacts;
using platform::fake::FakeComputerDesktop;
using Program = FakeComputerDesktop::Program;

constexpr const char* notepad = "C:\\Windows\\notepad.exe";
constexpr const char* consent_closing_paragraph =
    "操作会使用此电脑的前台鼠标和键盘。操作期间，您移动鼠标或按键即可暂停；"
    "也可使用屏幕上的停止按钮。关闭应用后需要重新选择。";

ProgramIcon icon_of(std::uint32_t width, std::uint32_t height) {
  ProgramIcon icon{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i)
    icon.rgba.insert(icon.rgba.end(), {static_cast<std::uint8_t>(i), 0x40, 0x80,
                                       static_cast<std::uint8_t>(0xFF - i % 200)});
  return icon;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct Catalogue : ::testing::Test {
  Catalogue() { desktop.set_own_process(4242, "C:\\Program Files\\Pelicorn\\corvane.exe"); }

  // One window of its own process for each program.
  void run(const std::string& path, Program program = {}) {
    const auto handle = next_handle++;
    const auto pid = static_cast<std::uint32_t>(handle + 100);
    desktop.add_window(
        {handle, WindowFacts{.visible = true, .pid = pid, .rect = ScreenRect{0, 0, 400, 300}}});
    desktop.set_process(pid, {ProcessAccess::ordinary, path});
    desktop.set_program(path, std::move(program));
  }

  AppEntry only_entry() {
    const auto entries = native::list_apps(desktop);
    EXPECT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 1u);
    return entries->empty() ? AppEntry{} : entries->front();
  }

  FakeComputerDesktop desktop;
  platform::NativeWindow next_handle = 1;
};

TEST_F(Catalogue, AProgramIsNamedByItsFirstAcceptableDescriptionInTheInterfaceLanguageFirst) {
  const std::string long_text = repeated("字", 129);
  struct Case {
    const char* what;
    std::vector<ProgramDescription> descriptions;
    std::string expected;
  };
  const Case cases[] = {
      {"no description", {}, "notepad.exe"},
      {"the interface language wins", {{"0409", "Notepad"}, {"0804", "记事本"}}, "记事本"},
      {"129 characters", {{"0409", "Notepad"}, {"0804", long_text}}, "Notepad"},
      {"right-to-left override", {{"0409", "Notepad"}, {"0804", "记事\u202E本"}}, "Notepad"},
      {"isolate", {{"0409", "Notepad"}, {"0804", "\u2066记事本"}}, "Notepad"},
      {"control character", {{"0409", "Notepad"}, {"0804", "记事\t本"}}, "Notepad"},
      {"C1 control", {{"0409", "Notepad"}, {"0804", "记事\u0085本x"}}, "Notepad"},
      {"only spaces", {{"0409", "Notepad"}, {"0804", " \u3000 "}}, "Notepad"},
      {"not UTF-8", {{"0409", "Notepad"}, {"0804", "\xE8\xAE"}}, "Notepad"},
      {"every one refused", {{"0804", ""}, {"0409", "\u202Dx"}}, "notepad.exe"},
      {"128 after trimming",
       {{"0804", "  " + repeated("字", 128) + "\u3000"}},
       repeated("字", 128)},
      {"trimmed", {{"0409", " Notepad\n"}}, "Notepad"},
      {"another language keeps the stored order",
       {{"0407", "Editor"}, {"0409", "Notepad"}},
       "Editor"},
      {"an embedded NUL is a control character",
       {{"0804", std::string("记事\0本", 10)}},
       "notepad.exe"},
  };
  desktop.set_ui_language("0804");
  run(notepad);
  for (const auto& c : cases) {
    desktop.set_program(notepad, {.descriptions = c.descriptions});
    EXPECT_EQ(only_entry().name, c.expected) << c.what;
  }
}

TEST_F(Catalogue, IconsUpToSixtyFourPixelsASideAreShownAsRgbaPngDataUrls) {
  struct Case {
    std::optional<ProgramIcon> icon;
    bool shown;
  };
  ProgramIcon short_buffer = icon_of(16, 16);
  short_buffer.rgba.pop_back();
  const Case cases[] = {
      {icon_of(64, 64), true},         {icon_of(16, 16), true}, {icon_of(1, 64), true},
      {icon_of(128, 128), false},      {icon_of(65, 1), false}, {icon_of(1, 65), false},
      {ProgramIcon{0, 16, {}}, false}, {short_buffer, false},   {std::nullopt, false},
  };
  run(notepad);
  for (const auto& c : cases) {
    desktop.set_program(notepad, {.icon = c.icon});
    const auto entry = only_entry();
    const std::string size =
        c.icon ? std::to_string(c.icon->width) + "x" + std::to_string(c.icon->height) : "none";
    ASSERT_EQ(entry.icon.has_value(), c.shown) << size;
    if (!c.shown) continue;
    const auto png = testing::read_png_data_url(*entry.icon);
    ASSERT_TRUE(png.has_value()) << png.error().text;
    EXPECT_EQ(png->width, c.icon->width);
    EXPECT_EQ(png->height, c.icon->height);
    EXPECT_EQ(png->colour_type, 6);
    EXPECT_EQ(png->pixels, c.icon->rgba);
  }
}

TEST_F(Catalogue, AProgramOffTheLocalFileSystemsIsNamedByItsFileAndNoneOfItsFilesIsRead) {
  const std::string share = "\\\\server\\tools\\report.exe";
  run(share, {.local = false, .descriptions = {{"0409", "Reports"}}, .icon = icon_of(32, 32)});
  run(notepad, {.descriptions = {{"0409", "Notepad"}}, .icon = icon_of(32, 32)});
  const auto entries = native::list_apps(desktop).value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (AppEntry{"c:\\windows\\notepad.exe", "Notepad", entries[0].icon}));
  EXPECT_TRUE(entries[0].icon.has_value());
  EXPECT_EQ(entries[1], (AppEntry{"\\\\server\\tools\\report.exe", "report.exe", std::nullopt}));
  for (const auto& read : desktop.program_reads()) EXPECT_EQ(read, notepad);
}

TEST_F(Catalogue, TheListKeepsTheOrderOfFileNamesAndReadsFilesThroughTheSystemsOwnPath) {
  run("C:\\Apps\\B.exe", {.descriptions = {{"0409", "Alpha"}}});
  run("C:\\Apps\\a.exe", {.descriptions = {{"0409", "Zulu"}}});
  const auto entries = native::list_apps(desktop).value();
  EXPECT_EQ(entries, (std::vector<AppEntry>{{"c:\\apps\\a.exe", "Zulu", std::nullopt},
                                            {"c:\\apps\\b.exe", "Alpha", std::nullopt}}));
}

TEST_F(Catalogue, TheListFailsOnlyWithTheRunningListsText) {
  run(notepad);
  desktop.set_input_desktop("Winlogon");
  EXPECT_EQ(native::list_apps(desktop).error().text, desktop_unavailable);
  desktop.set_input_desktop("Default");
  desktop.failures.set("top_level_windows", "no window system");
  EXPECT_EQ(native::list_apps(desktop).value(), std::vector<AppEntry>{});
}

TEST(AppEntries, AreWrittenWithTheirMembersInOrderAndTheIconOnlyWhenThereIsOne) {
  EXPECT_EQ(app_entry_json({"c:\\a.exe", "A", "data:image/png;base64,AA=="}).dump(),
            R"({"appId":"c:\\a.exe","name":"A","icon":"data:image/png;base64,AA=="})");
  EXPECT_EQ(app_entry_json({"/usr/bin/gedit", "文本编辑器", std::nullopt}).dump(),
            R"({"appId":"/usr/bin/gedit","name":"文本编辑器"})");
}

TEST(ConsentText, ListsEachApplicationOnItsOwnLineBetweenTheTwoParagraphs) {
  const ConsentLine one[] = {{"记事本", notepad}};
  EXPECT_EQ(consent_text(one), std::string("允许小鹈操作这些正在运行的应用：\n\n") +
                                   "记事本（C:\\Windows\\notepad.exe）\n\n" +
                                   consent_closing_paragraph);
  const ConsentLine two[] = {{"记事本", notepad}, {"gedit", "/usr/bin/gedit"}};
  EXPECT_EQ(consent_text(two),
            std::string("允许小鹈操作这些正在运行的应用：\n\n") +
                "记事本（C:\\Windows\\notepad.exe）\ngedit（/usr/bin/gedit）\n\n" +
                consent_closing_paragraph);
}

// The consent asked on a thread of its own while the test plays the UI thread.
struct Consent : ::testing::Test {
  void ask() {
    asking = std::thread([this] {
      answer = ask_consent(loop, dialogs, desktop, apps);
      done = true;
    });
  }
  // Plays the UI thread until the consent has its answer.
  bool finish() {
    while (!done) loop.drain();
    asking.join();
    return answer;
  }
  ~Consent() override {
    if (asking.joinable()) {
      loop.stop();
      asking.join();
    }
  }

  FakeComputerDesktop desktop;
  platform::fake::FakeDialogs dialogs;
  platform::fake::FakeEventLoop loop;
  std::vector<RunningApp> apps{{"c:\\windows\\notepad.exe", "notepad.exe", notepad},
                               {"/usr/bin/gedit", "gedit", "/usr/bin/gedit"}};
  std::thread asking;
  std::atomic<bool> done{false};
  bool answer = false;
};

TEST_F(Consent, AsksWithoutOwnerWithTheDescriptionsAndIsTrueOnlyForYes) {
  desktop.set_program(notepad, {.descriptions = {{"0409", "记事本"}}});
  struct Case {
    std::optional<std::size_t> button;
    bool expected;
  };
  for (const auto& c : {Case{0, true}, Case{1, false}, Case{std::nullopt, false}}) {
    dialogs.answer_next_message(c.button);
    ask();
    EXPECT_EQ(finish(), c.expected) << c.button.value_or(99);
    done = false;
  }
  const auto shown = dialogs.messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "电脑控制授权");
  EXPECT_EQ(shown[0].kind, platform::MessageDialog::Kind::question);
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"是", "否"}));
  EXPECT_EQ(shown[0].owner_label, "");
  EXPECT_EQ(shown[0].text, std::string("允许小鹈操作这些正在运行的应用：\n\n") +
                               "记事本（c:\\windows\\notepad.exe）\ngedit（/usr/bin/gedit）\n\n" +
                               consent_closing_paragraph);
}

TEST_F(Consent, WaitsForAnAnswerThatComesLate) {
  ask();
  while (dialogs.messages().empty()) loop.drain();
  EXPECT_FALSE(done);
  ASSERT_TRUE(dialogs.answer_open_message(0));
  EXPECT_TRUE(finish());
}

TEST_F(Consent, ADialogThatCannotBeShownOrAnEndedLoopIsNo) {
  dialogs.failures.set("message", "no display");
  ask();
  EXPECT_FALSE(finish());
  dialogs.failures.clear("message");

  // The loop ends while the consent is being asked: its work is dropped
  // unrun, or refused.
  done = false;
  ask();
  loop.stop();
  asking.join();
  EXPECT_FALSE(answer);
  // A loop that has ended takes no more work.
  EXPECT_FALSE(ask_consent(loop, dialogs, desktop, apps));
  EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Consent, AProgramOffTheLocalFileSystemsIsShownByItsNameWithoutReadingIt) {
  desktop.set_program(notepad, {.local = false, .descriptions = {{"0409", "记事本"}}});
  dialogs.answer_next_message(0);
  ask();
  EXPECT_TRUE(finish());
  EXPECT_NE(dialogs.messages().at(0).text.find("notepad.exe（c:\\windows\\notepad.exe）"),
            std::string::npos);
  EXPECT_EQ(desktop.program_reads(), std::vector<std::string>{"/usr/bin/gedit"});
}

}  // namespace
}  // namespace corvane::computer
