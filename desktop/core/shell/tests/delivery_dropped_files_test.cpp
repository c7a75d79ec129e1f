#include "corvane/delivery/dropped_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assembled_program.hpp"
#include "file_commands_fixture.hpp"

namespace corvane::delivery::dropped {
namespace {

namespace fs = std::filesystem;

struct DroppedFiles : delivery::fixture::FileCommands {
  DroppedFiles() : FileCommands(shell::assembled_program) {}
  // Hands `path` to the page the way the user does: copied, then listed.
  void deliver(const fs::path& path) {
    fakes.clipboard.set_files({path.string()});
    ASSERT_EQ(outcome("read_clipboard_files", nlohmann::json::object()),
              nlohmann::json::array({path.string()}).dump());
  }

  // The bytes as text, or the refusal; the path is delivered first unless
  // the case is about one that never was.
  std::string read(const fs::path& path, const std::string& label = "main",
                   const std::string& url = delivery::fixture::own_page, bool delivered = true) {
    if (delivered) deliver(path);
    const auto answer = call("read_dropped_file", {{"path", path.string()}}, label, url);
    if (!answer) return answer.error().text;
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*answer);
    if (!bytes) return "not bytes";
    return std::string(bytes->begin(), bytes->end());
  }

  fs::path file(const std::string& name) const { return root.path() / "drop" / name; }
};

TEST_F(DroppedFiles, AFileIsAnsweredAsItsBytesUpToTheLimit) {
  write(file("a.bin"), std::string("a\0b\xFF", 4));
  EXPECT_EQ(read(file("a.bin")), std::string("a\0b\xFF", 4));
  write(file("empty"), "");
  EXPECT_EQ(read(file("empty")), "");

  write(file("full"), "");
  fs::resize_file(file("full"), max_file_bytes);
  const auto full = read(file("full"));
  EXPECT_EQ(full.size(), max_file_bytes);
  EXPECT_EQ(full.find_first_not_of('\0'), std::string::npos);
  fs::resize_file(file("full"), max_file_bytes + 1);
  EXPECT_EQ(read(file("full")), std::string(too_large));
}

TEST_F(DroppedFiles, LinksAreFollowedFoldersAndOtherThingsRefused) {
  write(file("real.txt"), "real");
  fs::create_symlink(file("real.txt"), file("link.txt"));
  EXPECT_EQ(read(file("link.txt")), "real");

  fs::create_directories(file("empty folder"));
  fs::create_directory_symlink(file("empty folder"), file("folder link"));
  EXPECT_EQ(read(file("empty folder")), std::string(folder_refused));
  EXPECT_EQ(read(file("folder link")), std::string(folder_refused));

  EXPECT_EQ(read(file("missing")), "无法读取文件：No such file or directory");
  fs::create_symlink(file("missing"), file("dangling"));
  EXPECT_EQ(read(file("dangling")), "无法读取文件：No such file or directory");
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(read(file("pipe")), "无法读取文件：不是普通文件");
  EXPECT_EQ(read("/dev/zero"), "无法读取文件：不是普通文件");
}

// A path the page names itself is outside input: only what the user copied
// to it can be read back, and it stays readable after the clipboard moves on.
TEST_F(DroppedFiles, OnlyPathsTheClipboardHandedToThePageAreRead) {
  write(file("private.txt"), "private");
  write(file("copied.txt"), "copied");
  EXPECT_EQ(read(file("private.txt"), "main", delivery::fixture::own_page, false),
            std::string(not_delivered));
  EXPECT_EQ(read("/etc/passwd", "main", delivery::fixture::own_page, false),
            std::string(not_delivered));
  deliver(file("copied.txt"));
  fakes.clipboard.set_files({});
  EXPECT_EQ(read(file("copied.txt"), "main", delivery::fixture::own_page, false), "copied");
  // Spelled otherwise, it is another path.
  EXPECT_EQ(read(file("./copied.txt"), "main", delivery::fixture::own_page, false),
            std::string(not_delivered));
}

// A drop on the program's own page hands its paths over as the clipboard
// does; one on another page, or on a window that takes no drops, does not.
TEST_F(DroppedFiles, PathsDroppedOnTheOwnPageAreReadAndNoOthers) {
  write(file("dropped.txt"), "dropped");
  write(file("elsewhere.txt"), "elsewhere");
  write(file("kept.txt"), "kept");
  window("main", delivery::fixture::own_page);
  ASSERT_TRUE(fakes.windows.drop_files("main", {file("dropped.txt").string()}));
  const auto events = fakes.windows.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "drag-drop");
  EXPECT_EQ(events[0].target, "main");
  EXPECT_EQ(events[0].payload, nlohmann::json({{"paths", {file("dropped.txt").string()}}}));
  EXPECT_EQ(read(file("dropped.txt"), "main", delivery::fixture::own_page, false), "dropped");

  window("browser", "https://box.test/page");
  EXPECT_FALSE(fakes.windows.drop_files("browser", {file("elsewhere.txt").string()}));
  platform::WindowConfig no_drops;
  no_drops.label = "plain";
  no_drops.url = delivery::fixture::own_page;
  no_drops.file_drop = false;
  fakes.windows.open(no_drops);
  EXPECT_FALSE(fakes.windows.drop_files("plain", {file("kept.txt").string()}));
  EXPECT_EQ(fakes.windows.events().size(), 1u);
  for (const char* name : {"elsewhere.txt", "kept.txt"})
    EXPECT_EQ(read(file(name), "main", delivery::fixture::own_page, false),
              std::string(not_delivered))
        << name;
}

TEST_F(DroppedFiles, TheClipboardsFilesAndFoldersComeInItsOrder) {
  EXPECT_EQ(outcome("read_clipboard_files", nlohmann::json::object()), "[]");
  fakes.clipboard.set_files({"/home/u/b.txt", "/home/u/文件夹", "/home/u/a.txt"});
  EXPECT_EQ(outcome("read_clipboard_files", nlohmann::json::object()),
            R"(["/home/u/b.txt","/home/u/文件夹","/home/u/a.txt"])");
  fakes.clipboard.set_files({"/home/u/bad\xED\xA0\x80.txt"});
  EXPECT_EQ(outcome("read_clipboard_files", nlohmann::json::object()),
            "[\"/home/u/bad\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt\"]");
  fakes.clipboard.failures.set("read_files", "the desktop has ended");
  EXPECT_EQ(outcome("read_clipboard_files", nlohmann::json::object()),
            "读取剪贴板失败：the desktop has ended");
}

TEST_F(DroppedFiles, OnlyTheMainWindowOnTheProgramsOwnPageMayAsk) {
  write(file("secret"), "secret");
  fakes.clipboard.set_files({file("secret").string()});
  for (const auto& [label, url] : std::vector<std::pair<std::string, std::string>>{
           {"browser", delivery::fixture::own_page},
           {"other", delivery::fixture::own_page},
           {"main", "corvane://localhost:1/index.html"}}) {
    EXPECT_EQ(read(file("secret"), label, url), "仅主页面可访问本机文件") << label << " " << url;
    EXPECT_EQ(outcome("read_clipboard_files", nlohmann::json::object(), label, url),
              "仅主页面可访问本机文件")
        << label << " " << url;
  }
  EXPECT_EQ(read(file("secret"), "main", "https://box.test/"),
            "Command read_dropped_file not allowed by ACL");
  EXPECT_EQ(outcome("read_dropped_file", {{"path", 5}}),
            "invalid args `path` for command `read_dropped_file`: invalid type: integer `5`, "
            "expected a string");
}

}  // namespace
}  // namespace corvane::delivery::dropped
