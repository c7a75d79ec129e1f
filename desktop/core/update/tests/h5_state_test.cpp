#include "corvane/update/h5_state.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/platform/fake/services.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::update::h5_bundle {
namespace {

const std::string compact_defaults =
    R"({"active":"","previous":"","prepared":"","scheduled":false,"trial":false,"max_version":"","prepared_version":"","message":""})";

State state_of(std::string active, bool trial) {
  State state;
  state.active = std::move(active);
  state.trial = trial;
  return state;
}

struct BundleState : ::testing::Test {
  std::string bytes() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void put(const std::string& text) const {
    std::filesystem::create_directories(dir);
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string failure() const {
    const auto state = load_state(folders);
    return state ? "loaded" : state.error().text;
  }

  testing::TempDir root;
  platform::fake::FakeKnownFolders folders{root.path()};
  std::filesystem::path dir = root.path() / "data" / "h5-bundles";
  std::filesystem::path file = dir / "state.json";
};

TEST_F(BundleState, WithoutAFileTheDefaultsAreReadAndOnlyTheFolderIsMade) {
  const auto state = load_state(folders);
  ASSERT_TRUE(state.has_value()) << state.error().text;
  EXPECT_EQ(*state, State{});
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(BundleState, KeysComeInAnyOrderAbsentOnesDefaultAndUnknownOnesGoAtTheRewrite) {
  put(" \n{\"extra\":{\"x\":[1,2]},\"trial\":true,\"active\":\"" + std::string(64, 'a') +
      "\",\"message\":\"准备好了\",\"later\":null}\r\n\t");
  auto state = load_state(folders);
  ASSERT_TRUE(state.has_value()) << state.error().text;
  State expected;
  expected.active = std::string(64, 'a');
  expected.trial = true;
  expected.message = "准备好了";
  EXPECT_EQ(*state, expected);

  ASSERT_TRUE(save_state(folders, *state).has_value());
  EXPECT_EQ(
      bytes(),
      R"({"active":")" + std::string(64, 'a') +
          R"(","previous":"","prepared":"","scheduled":false,"trial":true,"max_version":"","prepared_version":"","message":"准备好了"})");
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json.part"));

  put(R"({"trial":true})");
  state = load_state(folders);
  ASSERT_TRUE(state.has_value()) << state.error().text;
  EXPECT_EQ(*state, state_of("", true));
}

TEST_F(BundleState, EveryFieldIsWrittenInOrderAndReadBack) {
  const State all{"a", "p", "q", true, true, "1.2.3", "1.2.4", "消息 \"quoted\"\n"};
  ASSERT_TRUE(save_state(folders, all).has_value());
  EXPECT_EQ(
      bytes(),
      R"({"active":"a","previous":"p","prepared":"q","scheduled":true,"trial":true,"max_version":"1.2.3","prepared_version":"1.2.4","message":"消息 \"quoted\"\n"})");
  EXPECT_EQ(load_state(folders), all);
  ASSERT_TRUE(save_state(folders, State{}).has_value());
  EXPECT_EQ(bytes(), compact_defaults);
}

TEST_F(BundleState, AFileOfTheLimitIsReadAndOneByteMoreIsRefused) {
  const std::string frame = R"({"message":""})";
  const std::string message(state_size_limit - frame.size(), 'm');
  put(R"({"message":")" + message + R"("})");
  ASSERT_EQ(std::filesystem::file_size(file), 8192u);
  const auto state = load_state(folders);
  ASSERT_TRUE(state.has_value()) << state.error().text;
  EXPECT_EQ(state->message, message);

  put(R"({"message":")" + message + R"("} )");
  ASSERT_EQ(std::filesystem::file_size(file), 8193u);
  EXPECT_EQ(failure(), "资源文件超过大小限制");
  EXPECT_EQ(std::filesystem::file_size(file), 8193u) << "left as it is";

  // A file whose size says nothing but that never ends: what is read counts.
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  EXPECT_EQ(failure(), "资源文件超过大小限制");
}

TEST_F(BundleState, AnythingButOneObjectOfTheRecordIsCorruptAndLeftAlone) {
  const std::vector<std::string> corrupt = {
      "",
      " \n ",
      R"({"trial":true,"trial":false})",
      R"({"extra":1,"extra":1})",
      R"({"scheduled":"false"})",
      R"({"trial":1})",
      R"({"active":null})",
      R"({"active":7})",
      R"({"max_version":["1.0.0"]})",
      R"({"trial":true} x)",
      R"({"trial":true}{})",
      "\xEF\xBB\xBF{}",
      "{\"message\":\"\xff\"}",
      R"({"trial":true,})",
      "[]",
      "null",
      "true",
      R"("state")",
  };
  for (const auto& text : corrupt) {
    put(text);
    EXPECT_EQ(failure(), "资源更新状态损坏") << text;
    EXPECT_EQ(bytes(), text);
  }
  // Repeated keys deeper down belong to a skipped value.
  put(R"({"extra":{"a":1,"a":2},"trial":true})");
  EXPECT_EQ(load_state(folders), state_of("", true));
}

TEST_F(BundleState, AFolderOrFileThatCannotBeUsedGivesItsOwnMessage) {
  std::filesystem::create_directories(file);
  EXPECT_EQ(failure(), "资源文件读取失败");
  std::filesystem::remove(file);

  // A socket has metadata but cannot be opened as a file.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(file.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, file.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(failure(), "资源更新文件不可用");
  close(listener);
  std::filesystem::remove(file);

  std::filesystem::remove(dir);
  std::ofstream(dir) << "a file where the folder goes";
  EXPECT_EQ(failure(), "资源更新存储不可用");
  EXPECT_EQ(save_state(folders, State{}).error().text, "资源更新存储不可用");
  folders.failures.set("data_dir", "no home");
  EXPECT_EQ(failure(), "资源更新存储不可用");
  EXPECT_EQ(bundle_dir(folders).error().text, "资源更新存储不可用");
}

TEST_F(BundleState, AFailedRewriteLeavesTheOldRecordAndItsTemporaryWhichTheNextOneTruncates) {
  const State old_state = state_of("old", true);
  ASSERT_TRUE(save_state(folders, old_state).has_value());
  const auto temporary = dir / "state.json.part";
  std::filesystem::create_symlink("/dev/full", temporary);
  const auto failed = save_state(folders, state_of("new", false));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "无法保存更新记录");
  EXPECT_EQ(load_state(folders), old_state);
  EXPECT_TRUE(std::filesystem::is_symlink(temporary));

  // What a failed write leaves: a longer temporary that the next write truncates.
  std::filesystem::remove(temporary);
  std::ofstream(temporary) << std::string(6000, '}');
  ASSERT_TRUE(save_state(folders, state_of("new", false)).has_value());
  EXPECT_EQ(load_state(folders), state_of("new", false));
  EXPECT_FALSE(std::filesystem::exists(temporary));

  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in the way");
  const auto unmoved = save_state(folders, old_state);
  ASSERT_FALSE(unmoved.has_value());
  EXPECT_EQ(unmoved.error().text, "无法原子保存更新记录");
}

TEST_F(BundleState, AReaderDuringRewritesSeesTheWholeOldOrTheWholeNewRecord) {
  const State small = state_of("", true);
  const State large{"a",      std::string(3000, 'p'), "q", true, false, "9.9.9",
                    "9.9.10", std::string(3000, 'm')};
  ASSERT_TRUE(save_state(folders, small).has_value());
  std::atomic<bool> done{false};
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (!done.load()) {
      const auto state = load_state(folders);
      if (!state)
        torn.push_back(state.error().text);
      else if (*state != small && *state != large)
        torn.push_back("a mixed record");
    }
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(save_state(folders, i % 2 ? small : large).has_value());
  done.store(true);
  reader.join();
  EXPECT_TRUE(torn.empty()) << torn.front();
}

TEST(BundleStatus, IsTheDisabledStatusWithoutAnOfficialManifest) {
  EXPECT_TRUE(OFFICIAL_MANIFEST_URL.empty());
  EXPECT_EQ(status_value("", nullptr).dump(),
            R"({"enabled":false,"phase":"disabled","version":"","message":""})");
}

}  // namespace
}  // namespace corvane::update::h5_bundle
