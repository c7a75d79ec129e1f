#include "corvane/printer3d/export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corvane/printer3d/task_store.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;
using platform::FileDialogFailure;

struct Export : fixture::PrintCommands {
  Export() {
    EXPECT_TRUE(harness.states.manage(state).has_value());
    bind("a1", "d2");
    write(model() / "out" / "a.gcode", "G28\n");
    write(model() / "unnamed.gcode", "G1\n");
    write(model().parent_path() / "outside.gcode", "outside");
    fs::create_directories(model() / "sub");
    EXPECT_TRUE(write_status(
        model(),
        {{"outputs",
          {{{"id", "model.stl"}, {"name", "model.stl"}, {"kind", "stl"}},
           "not an output",
           {{"id", "out/a.gcode"}, {"name", "part.gcode"}, {"kind", "gcode"}},
           {{"id", "out/a.gcode"}, {"name", "second.gcode"}},
           {{"id", "unnamed.gcode"}, {"name", 3}},
           {{"id", "gone.gcode"}, {"name", "gone.gcode"}},
           {{"id", "../outside.gcode"}, {"name", "outside.gcode"}},
           {{"id", (model().parent_path() / "outside.gcode").string()}, {"name", "abs.gcode"}},
           {{"id", "sub"}, {"name", "sub"}}}}}));
  }
  std::string export_output(const std::string& id = "out/a.gcode") {
    return on_model("printer_export", R"("outputId":)" + nlohmann::json(id).dump());
  }
  fs::path target() const { return harness.root.path() / "saved" / "part.gcode"; }
  platform::fake::FakeDialogs& fake_dialogs() { return harness.fakes.dialogs; }
};

TEST_F(Export, TheOutputIsCopiedWhereThePersonChose) {
  fake_dialogs().choose_next_file(target());
  fs::create_directories(target().parent_path());
  EXPECT_EQ(export_output(), R"({"saved":true,"name":"part.gcode"})");
  EXPECT_EQ(content(target()), "G28\n");
  const auto shown = fake_dialogs().file_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "保存 3D 打印文件");
  EXPECT_EQ(shown[0].suggested_name, "part.gcode");
  EXPECT_EQ(shown[0].owner_label, "main");

  // An unrelated file there is replaced.
  write(target(), "an older, longer file");
  fake_dialogs().choose_next_file(target());
  EXPECT_EQ(export_output(), R"({"saved":true,"name":"part.gcode"})");
  EXPECT_EQ(content(target()), "G28\n");
}

TEST_F(Export, ADismissedDialogCopiesNothing) {
  fake_dialogs().choose_next_file(std::nullopt);
  EXPECT_EQ(export_output(), R"({"saved":false,"name":"part.gcode"})");
  EXPECT_FALSE(fs::exists(target().parent_path()));
}

TEST_F(Export, OnlyAFileOfTheModelFolderListedInTheStatusIsOffered) {
  const struct {
    std::optional<std::string> id;
    std::string text;
  } cases[] = {
      {std::nullopt, export_output_missing},
      {"other.gcode", output_foreign},
      {"not an output", output_foreign},
      {"unnamed.gcode", output_name_invalid},
      {"gone.gcode", output_missing},
      {"../outside.gcode", output_path_invalid},
      {(model().parent_path() / "outside.gcode").string(), output_path_invalid},
      {"sub", output_path_invalid},
  };
  for (const auto& c : cases) {
    const auto answer = c.id ? export_output(*c.id) : on_model("printer_export");
    EXPECT_EQ(answer, c.text) << c.id.value_or("absent");
  }
  EXPECT_TRUE(fake_dialogs().file_dialogs().empty());
}

TEST_F(Export, AChosenPlaceThatCannotTakeTheCopyIsRefused) {
  fs::create_directories(target());  // a folder at the chosen name
  const struct {
    std::string name;
    platform::FileChoice choice;
    std::string text;
  } cases[] = {
      {"not a local file",
       std::unexpected(FileDialogFailure{FileDialogFailure::Kind::not_a_path, "sftp://h/a.gcode"}),
       choose_local_place},
      {"no dialog", std::unexpected(FileDialogFailure{FileDialogFailure::Kind::not_shown, "gone"}),
       save_dialog_failed},
      {"the output itself", model() / "out" / "a.gcode", export_same_place},
      {"the output by another way", model() / "sub" / ".." / "out" / "a.gcode", export_same_place},
      {"a folder", target(), export_not_copied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.choice)
      fake_dialogs().choose_next_file(*c.choice);
    else
      fake_dialogs().fail_next_file(c.choice.error());
    EXPECT_EQ(export_output(), c.text);
  }
  EXPECT_EQ(content(model() / "out" / "a.gcode"), "G28\n");
}

TEST_F(Export, ASignOutWhileTheDialogIsOpenCopiesNothing) {
  fixture::SigningOutDialogs signing_out(harness.fakes.dialogs, harness.states);
  dialogs = &signing_out;
  fake_dialogs().choose_next_file(target());
  fs::create_directories(target().parent_path());
  EXPECT_EQ(export_output(), binding_changed);
  EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
}  // namespace corvane::printer3d
