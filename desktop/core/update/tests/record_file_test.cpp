#include "corvane/update/record_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "corvane/testing/temp_dir.hpp"

namespace corvane::update {
namespace {

std::string record_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RecordWrite : ::testing::Test {
  testing::TempDir dir;
  std::filesystem::path target = dir.path() / "Pelicorn-Setup.prepared.json";
  std::filesystem::path temporary = dir.path() / "Pelicorn-Setup.prepared.json.part";
};

TEST_F(RecordWrite, WritesCompactJsonInOrderOverTheOldRecordAndLeavesNoTemporary) {
  EXPECT_EQ(record_temporary(target), temporary);
  EXPECT_EQ(record_temporary(dir.path() / "automatic-install.json"),
            dir.path() / "automatic-install.json.part");
  std::ofstream(target) << "old record that is longer than the new one";
  ASSERT_TRUE(write_record(target, {{"z", 1}, {"a", "文 本"}, {"m", {true, nullptr}}}).has_value());
  EXPECT_EQ(record_bytes(target), R"({"z":1,"a":"文 本","m":[true,null]})");
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_TRUE(write_record(dir.path() / "automatic-install.json", false).has_value());
  EXPECT_EQ(record_bytes(dir.path() / "automatic-install.json"), "false");
}

TEST_F(RecordWrite, ALeftoverTemporaryIsTruncatedByTheNextWrite) {
  std::ofstream(temporary) << std::string(4096, 'x');
  ASSERT_TRUE(write_record(target, {{"a", 1}}).has_value());
  EXPECT_EQ(record_bytes(target), R"({"a":1})");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(RecordWrite, TextThatIsNotUtf8IsAnInvalidRecordAndNothingIsWritten) {
  std::ofstream(target) << "old";
  const auto outcome = write_record(target, {{"a", std::string("\xff")}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text, "更新记录无效");
  EXPECT_EQ(record_bytes(target), "old");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(RecordWrite, ATemporaryThatCannotBeOpenedOrWrittenLeavesTheOldRecordWhole) {
  std::ofstream(target) << "old";
  // Something else holds the temporary's name: a folder cannot be opened for writing.
  std::filesystem::create_directory(temporary);
  auto outcome = write_record(target, {{"a", 1}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text, "无法保存更新记录");
  EXPECT_EQ(record_bytes(target), "old");
  std::filesystem::remove(temporary);

  // A link planted at the temporary's name is not written through: the
  // file it points at keeps its bytes, and the link stays.
  const auto elsewhere = dir.path() / "elsewhere";
  std::ofstream(elsewhere) << "not a record";
  std::filesystem::create_symlink(elsewhere, temporary);
  outcome = write_record(target, {{"a", 1}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text, "无法保存更新记录");
  EXPECT_EQ(record_bytes(target), "old");
  EXPECT_EQ(record_bytes(elsewhere), "not a record");
  EXPECT_TRUE(std::filesystem::is_symlink(temporary));
}

TEST_F(RecordWrite, AFailedMoveKeepsTheNewRecordInItsTemporary) {
  std::filesystem::create_directories(target / "in the way");
  const auto outcome = write_record(target, {{"a", 1}});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text, "无法原子保存更新记录");
  EXPECT_EQ(record_bytes(temporary), R"({"a":1})");
  EXPECT_TRUE(std::filesystem::is_directory(target / "in the way"));

  const auto missing = replace_file(dir.path() / "absent.part", dir.path() / "absent.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "无法原子保存更新记录");
}

}  // namespace
}  // namespace corvane::update
