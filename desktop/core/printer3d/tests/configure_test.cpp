#include "corvane/printer3d/configure.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvane/printer3d/capabilities.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;
using platform::FileDialogFailure;

struct Configure : fixture::PrintCommands {
  Configure() {
    EXPECT_TRUE(harness.states.manage(state).has_value());
    bind("a1", "d2");
  }
  std::string configure() {
    return outcome("printer_configure",
                   R"({"request":{"scope":{"accountUuid":"a1","deviceId":"d2"}}})");
  }
  fs::path config() const { return data() / "config.json"; }
  fs::path slicer(const std::string& folder = "Slicer",
                  const std::string& name = "AnycubicSlicerNext.exe") {
    const auto path = harness.root.path() / "apps" / folder / name;
    write(path, "");
    return path;
  }
  platform::fake::FakeDialogs& fake_dialogs() { return harness.fakes.dialogs; }
};

TEST_F(Configure, AChosenSlicerIsStoredAndPickedUpAtOnce) {
  const auto chosen = slicer("Slicer", "AnycubicSlicerNext-console.exe");
  fake_dialogs().choose_next_file(chosen);
  const auto record = nlohmann::json::parse(configure());
  EXPECT_EQ(record.at("slicerPath"), chosen.string());
  EXPECT_EQ(record.at("message"), helper_not_installed);
  EXPECT_EQ(content(config()), (nlohmann::json{{"slicer", chosen.string()}}.dump()));

  const auto shown = fake_dialogs().file_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "选择已安装的 Anycubic Slicer Next");
  ASSERT_EQ(shown[0].filters.size(), 1u);
  EXPECT_EQ(shown[0].filters[0].name, "Anycubic Slicer Next");
  EXPECT_EQ(shown[0].filters[0].extensions, std::vector<std::string>{"exe"});
  EXPECT_EQ(shown[0].owner_label, "main");

  // Another choice replaces the whole file.
  write(config(), R"({"slicer":"old","kept":true})");
  const auto other = slicer("Other");
  fake_dialogs().choose_next_file(other);
  EXPECT_EQ(nlohmann::json::parse(configure()).at("slicerPath"), other.string());
  EXPECT_EQ(content(config()), (nlohmann::json{{"slicer", other.string()}}.dump()));
}

TEST_F(Configure, ADismissedDialogAnswersTheRecordAndStoresNothing) {
  helper.install_program();
  const auto before = R"({"slicer":")" + slicer().string() + R"("})";
  write(config(), before);
  fake_dialogs().choose_next_file(std::nullopt);
  EXPECT_EQ(configure(), R"({"workerReady":true,"slicerReady":true,"slicerPath":")" +
                             slicer().string() + R"(","printers":null,"message":""})");
  EXPECT_EQ(content(config()), before);
}

TEST_F(Configure, AWrongChoiceIsRefusedAndConfigJsonKept) {
  const std::string before = R"({"slicer":"kept"})";
  const struct {
    std::string name;
    platform::FileChoice choice;
    std::string text;
  } cases[] = {
      {"not a local file",
       std::unexpected(FileDialogFailure{FileDialogFailure::Kind::not_a_path,
                                         "the chosen location is not a local file: sftp://h/x"}),
       choose_local_program},
      {"no dialog",
       std::unexpected(FileDialogFailure{FileDialogFailure::Kind::not_shown, "not shown"}),
       open_dialog_failed},
      {"another program", slicer("Slicer", "AnycubicSlicerNext-Setup.exe"), choose_slicer_program},
      {"a missing file", harness.root.path() / "apps" / "gone" / "AnycubicSlicerNext.exe",
       choose_slicer_program},
      {"a folder holding ;", slicer("Slicer;2"), slicer_path_semicolon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(config(), before);
    if (c.choice)
      fake_dialogs().choose_next_file(*c.choice);
    else
      fake_dialogs().fail_next_file(c.choice.error());
    EXPECT_EQ(configure(), c.text);
    EXPECT_EQ(content(config()), before);
  }
}

TEST_F(Configure, TheBindingIsCheckedBeforeAndAfterTheDialog) {
  state->preparation.with([](Preparation& p) { p.binding.reset(); });
  EXPECT_EQ(configure(), binding_changed);
  EXPECT_TRUE(fake_dialogs().file_dialogs().empty());

  bind("a1", "d2");
  fixture::SigningOutDialogs signing_out(harness.fakes.dialogs, harness.states);
  dialogs = &signing_out;
  fake_dialogs().choose_next_file(slicer());
  EXPECT_EQ(configure(), binding_changed);
  EXPECT_FALSE(fs::exists(config()));
}

}  // namespace
}  // namespace corvane::printer3d
