#include "corvane/printer3d/task_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/platform/fake/services.hpp"
#include "corvane/printer3d/guard.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;

using fixture::PrintCommands;
constexpr auto content = &PrintCommands::content;
constexpr auto write = &PrintCommands::write;

std::string text_of(const Result<nlohmann::json>& outcome) {
  return outcome ? outcome->dump() : outcome.error().text;
}

struct TaskStore : ::testing::Test {
  testing::TempDir root;
  platform::fake::FakeKnownFolders folders{root.path()};
  fs::path data = root.path() / "data" / "printer3d";
};

TEST_F(TaskStore, AModelFolderIsNamedByHashesOfAccountAndBoxThenJobAndVersion) {
  EXPECT_EQ(hashed_segment("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto first = model_dir(folders, {"a1", "d2", "j3", 12});
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(*first, data / hashed_segment("a1") / hashed_segment("d2") / "j3" / "model-12");
  EXPECT_TRUE(fs::is_directory(*first));

  // Another account on the same box keeps a folder of its own.
  const auto second = model_dir(folders, {"a9", "d2", "j3", 12});
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->parent_path().parent_path().parent_path(),
            first->parent_path().parent_path().parent_path());
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    const auto name = entry.path().filename().string();
    EXPECT_TRUE(name == "j3" || name == "model-12" || name.size() == 64) << name;
  }

  // A second call finds what the first made.
  EXPECT_EQ(model_dir(folders, {"a1", "d2", "j3", 12}), *first);
}

TEST_F(TaskStore, FoldersThatCannotBeFoundOrMadeSayWhichOne) {
  EXPECT_EQ(model_dir(folders, {"a1", "d2", "", 12}).error().text, scope_invalid);
  EXPECT_FALSE(fs::exists(data));

  write(data / hashed_segment("a1"), "a file where the account's folder goes");
  EXPECT_EQ(model_dir(folders, {"a1", "d2", "j3", 12}).error().text, model_dir_not_created);
  EXPECT_TRUE(model_dir(folders, {"a2", "d2", "j3", 12}).has_value());

  fs::remove_all(data);
  write(data, "a file where the folder goes");
  EXPECT_EQ(data_dir(folders).error().text, root_not_created);
  EXPECT_EQ(model_dir(folders, {"a1", "d2", "j3", 12}).error().text, root_not_created);
  EXPECT_EQ(content(data), "a file where the folder goes");

  folders.failures.set("data_dir", "no such folder");
  EXPECT_EQ(data_dir(folders).error().text, data_dir_unknown);
  EXPECT_EQ(model_dir(folders, {"a1", "d2", "j3", 12}).error().text, data_dir_unknown);
}

TEST_F(TaskStore, AJsonFileIsReadWholeOrRefusedWithWhatWentWrong) {
  const auto padded = [](std::size_t size) {
    // A JSON string that fills exactly `size` bytes.
    return "\"" + std::string(size - 2, 'x') + "\"";
  };
  const struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"object", R"( {"a":[1,2.5,null],"b":"文字"} )", R"({"a":[1,2.5,null],"b":"文字"})"},
      {"not an object", "[1,2]\n", "[1,2]"},
      {"exactly the limit", padded(json_file_limit),
       "\"" + std::string(json_file_limit - 2, 'x') + "\""},
      {"one byte over", padded(json_file_limit + 1), file_too_large},
      {"over and not json", std::string(json_file_limit + 1, '{'), file_too_large},
      {"empty", "", file_damaged},
      {"white space only", " \n\t", file_damaged},
      {"trailing value", R"({"a":1} {"b":2})", file_damaged},
      {"trailing text", R"({"a":1}x)", file_damaged},
      {"syntax error", R"({"a":})", file_damaged},
      {"cut short", R"({"phase":"ready")", file_damaged},
      {"not utf-8", "\"\xff\"", file_damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = root.path() / "case.json";
    write(file, c.bytes);
    EXPECT_EQ(text_of(read_json_file(file)), c.expected);
  }

  EXPECT_EQ(text_of(read_json_file(root.path() / "missing.json")), file_not_ready);
  fs::create_directories(root.path() / "folder.json");
  EXPECT_EQ(text_of(read_json_file(root.path() / "folder.json")), file_unreadable);
  // A pipe at the name would block a reader that waited for a writer.
  ASSERT_EQ(mkfifo((root.path() / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(text_of(read_json_file(root.path() / "pipe.json")), file_unreadable);
}

TEST_F(TaskStore, AnAtomicWriteIsCompactSortedAndReplacesTheTargetWhole) {
  const auto target = root.path() / "status.json";
  write(target, R"({"old":true})");
  const auto value = nlohmann::json::parse(
      R"({"zeta":1,"Alpha":{"b":[1,{"y":2,"x":3}],"a":"文"},"_":null,"alpha":2.5})");
  ASSERT_TRUE(write_json_atomic(target, value).has_value());
  EXPECT_EQ(content(target),
            R"({"Alpha":{"a":"文","b":[1,{"x":3,"y":2}]},"_":null,"alpha":2.5,"zeta":1})");
  EXPECT_FALSE(fs::exists(root.path() / "status.json.tmp"));

  // A link planted at the temporary name is refused, not followed.
  const auto elsewhere = root.path() / "elsewhere";
  write(elsewhere, "untouched");
  fs::create_symlink(elsewhere, root.path() / "request-x.json.tmp");
  ASSERT_FALSE(write_json_atomic(root.path() / "request-x.json", value).has_value());
  EXPECT_EQ(content(elsewhere), "untouched");
  fs::remove(root.path() / "request-x.json.tmp");
  ASSERT_TRUE(write_json_atomic(root.path() / "request-x.json", nlohmann::json::array()));
  EXPECT_EQ(content(root.path() / "request-x.json"), "[]");

  const nlohmann::json not_utf8 = std::string("\xff");
  EXPECT_EQ(write_json_atomic(target, not_utf8).error().text, file_not_saved);
  EXPECT_EQ(read_json_file(target), value);
}

TEST_F(TaskStore, AFailedWriteLeavesTheTargetAsItWas) {
  const auto value = nlohmann::json::parse(R"({"phase":"ready"})");

  // The temporary file cannot be made: a folder stands at its name.
  const auto blocked = root.path() / "blocked";
  write(blocked / "status.json", R"({"phase":"idle"})");
  fs::create_directories(blocked / "status.json.tmp");
  EXPECT_EQ(write_json_atomic(blocked / "status.json", value).error().text, file_not_written);
  EXPECT_EQ(content(blocked / "status.json"), R"({"phase":"idle"})");

  // The rename cannot happen: a folder stands at the target's name.
  const auto occupied = root.path() / "occupied";
  write(occupied / "status.json" / "kept", "kept");
  EXPECT_EQ(write_json_atomic(occupied / "status.json", value).error().text, file_not_saved);
  EXPECT_EQ(content(occupied / "status.json.tmp"), R"({"phase":"ready"})");
  EXPECT_EQ(content(occupied / "status.json" / "kept"), "kept");
}

TEST_F(TaskStore, AStatusPatchKeepsWhatItDoesNotName) {
  const auto folder = root.path() / "model-1";
  fs::create_directories(folder);
  EXPECT_EQ(read_status(folder), default_status());
  EXPECT_EQ(default_status(),
            nlohmann::json::parse(R"({"phase":"idle","message":"等待从盒子下载模型",
      "downloadedBytes":0,"totalBytes":null,"meshHash":null,"faceCount":null,
      "paintingRevision":0,"sizeMm":100,"outputs":[]})"));

  // The first patch lands on the default record.
  const auto first =
      write_status(folder, {{"phase", "downloading"}, {"message", "正在从盒子下载模型"}});
  ASSERT_TRUE(first.has_value());
  auto expected = default_status();
  expected["phase"] = "downloading";
  expected["message"] = "正在从盒子下载模型";
  EXPECT_EQ(*first, expected);
  EXPECT_EQ(read_json_file(folder / "status.json"), expected);

  const auto second = write_status(
      folder, nlohmann::json::parse(R"({"downloadedBytes":512,"extra":{"k":1},"meshHash":"m"})"));
  ASSERT_TRUE(second.has_value());
  expected["downloadedBytes"] = 512;
  expected["extra"] = {{"k", 1}};
  expected["meshHash"] = "m";
  EXPECT_EQ(*second, expected);
  EXPECT_EQ(read_status(folder), expected);

  // A record that is no object stays as it is.
  write(folder / "status.json", "[1,2]");
  EXPECT_EQ(write_status(folder, {{"phase", "failed"}}), nlohmann::json::parse("[1,2]"));
  EXPECT_EQ(content(folder / "status.json"), "[1,2]");

  // Unreadable ones read as the default record, which the next write replaces.
  write(folder / "status.json", std::string(json_file_limit + 1, ' '));
  EXPECT_EQ(read_status(folder), default_status());
  write(folder / "status.json", "{damaged");
  EXPECT_EQ(read_status(folder), default_status());
  const auto replaced = write_status(folder, {{"phase", "failed"}});
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->at("phase"), "failed");
  EXPECT_EQ(replaced->at("sizeMm"), 100);

  // A status that cannot be saved says so.
  fs::remove(folder / "status.json");
  fs::create_directories(folder / "status.json");
  EXPECT_EQ(write_status(folder, {{"phase", "failed"}}).error().text, file_not_saved);
}

}  // namespace
}  // namespace corvane::printer3d
