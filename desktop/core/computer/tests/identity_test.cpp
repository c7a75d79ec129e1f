#include "corvane/computer/identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "corvane/platform/fake/services.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::computer {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::string id_of(ComputerState& state) {
  return *state.computer_id.with([](std::string& id) { return id; });
}

std::optional<std::string> message_of(ComputerState& state) {
  return *state.core.with([](ControlRecord& record) { return record.last_message; });
}

struct Identity : ::testing::Test {
  std::filesystem::path dir() const { return root.path() / "data/computer-control"; }
  std::filesystem::path file() const { return dir() / "computer-id"; }
  void plant(const std::string& content) {
    std::filesystem::create_directories(dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  testing::TempDir root;
  platform::fake::FakeKnownFolders folders{root.path()};
};

TEST_F(Identity, TheFirstRunWritesTheIdOnceAndLaterRunsReadItBackUntouched) {
  ComputerState first;
  prepare_identity(first, folders);
  const std::string written = read(file());
  EXPECT_EQ(written.size(), 40u);
  EXPECT_TRUE(std::regex_match(written, std::regex("^windows-[0-9a-f]{32}$"))) << written;
  EXPECT_EQ(id_of(first), written);
  EXPECT_TRUE(first.identity_saved.load());
  EXPECT_EQ(message_of(first), std::nullopt);
  // Nothing but the id is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);

  struct stat before;
  ASSERT_EQ(stat(file().c_str(), &before), 0);
  ComputerState second;
  EXPECT_NE(id_of(second), written);  // the provisional one
  prepare_identity(second, folders);
  EXPECT_EQ(id_of(second), written);
  EXPECT_TRUE(second.identity_saved.load());
  EXPECT_EQ(read(file()), written);
  struct stat after;
  ASSERT_EQ(stat(file().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Identity, AnUpperCaseIdIsKeptAsWritten) {
  const std::string upper = "windows-0123456789ABCDEF0123456789abcdef";
  plant(upper);
  ComputerState state;
  prepare_identity(state, folders);
  EXPECT_EQ(id_of(state), upper);
  EXPECT_TRUE(state.identity_saved.load());
}

TEST_F(Identity, AFileThatIsNotAValidIdIsRefusedAndLeftAsItIs) {
  const std::string valid = "windows-0123456789abcdef0123456789abcdef";
  const std::string cases[] = {
      valid.substr(0, 39),
      valid + "0",
      valid.substr(0, 39) + "\n",
      valid + "\n",
      "windows-0123456789abcdef0123456789abcdeg",
      "linux---0123456789abcdef0123456789abcdef",
      "",
      "windows-0123456789abcdef0123456789abcd\xc3\xa9",
  };
  for (const auto& content : cases) {
    plant(content);
    ComputerState state;
    const std::string provisional = id_of(state);
    prepare_identity(state, folders);
    EXPECT_EQ(message_of(state), std::optional<std::string>(journal_unsafe_error)) << content;
    EXPECT_FALSE(state.identity_saved.load()) << content;
    EXPECT_EQ(id_of(state), provisional) << content;
    EXPECT_EQ(read(file()), content);
  }
}

TEST_F(Identity, WhatStandsInTheIdsPlaceIsNeverReplaced) {
  std::filesystem::create_directories(dir());
  // A link to nowhere: no metadata to read, yet a name that a new id must not take.
  std::filesystem::create_symlink(root.path() / "nowhere", file());
  ComputerState state;
  prepare_identity(state, folders);
  EXPECT_EQ(message_of(state), std::optional<std::string>(journal_unsafe_error));
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "nowhere"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);

  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  ComputerState directory;
  prepare_identity(directory, folders);
  EXPECT_EQ(message_of(directory), std::optional<std::string>(journal_unsafe_error));
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(Identity, AMissingOrUnusableFolderIsSaidSo) {
  folders.failures.set("data_dir", "no roaming folder");
  ComputerState no_folder;
  prepare_identity(no_folder, folders);
  EXPECT_EQ(message_of(no_folder), std::optional<std::string>(log_dir_unavailable));
  EXPECT_FALSE(no_folder.identity_saved.load());

  folders.failures.clear("data_dir");
  std::filesystem::create_directories(root.path() / "data");
  std::ofstream(root.path() / "data/computer-control") << "a file where the folder goes";
  ComputerState blocked;
  prepare_identity(blocked, folders);
  EXPECT_EQ(message_of(blocked), std::optional<std::string>(journal_unsafe_error));

  // A broken lock stores nothing, and nothing breaks.
  std::filesystem::remove(root.path() / "data/computer-control");
  ComputerState poisoned;
  poisoned.computer_id.poison();
  prepare_identity(poisoned, folders);
  EXPECT_FALSE(poisoned.identity_saved.load());
}

}  // namespace
}  // namespace corvane::computer
