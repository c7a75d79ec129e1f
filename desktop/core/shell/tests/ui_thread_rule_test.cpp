// The thread rule: commands whose work blocks (reading files, decoding)
// answer from the pool, never from the UI loop that called them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "corvane/shell/image_commands.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

struct ImageWork : ::testing::Test {
  ImageWork() {
    EXPECT_TRUE(add_image_commands(
        harness.bridge, resources,
        [this](std::span<const std::uint8_t> file) -> Result<platform::Image> {
          std::lock_guard lock(mutex);
          decoding_threads.insert(std::this_thread::get_id());
          decoded_sizes.push_back(file.size());
          return platform::Image{1, 1, {0, 0, 0, 255}};
        },
        tasks.spawner()));
  }
  ~ImageWork() override { tasks.settle(); }

  fs::path file_of_size(const std::string& name, std::uintmax_t size) {
    const auto path = harness.root.path() / name;
    std::ofstream(path).put('x');
    fs::resize_file(path, size);
    return path;
  }

  testing::Harness harness;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  testing::TaskThreads tasks;
  std::mutex mutex;
  std::set<std::thread::id> decoding_threads;
  std::vector<std::size_t> decoded_sizes;
};

TEST_F(ImageWork, ReadingAndDecodingRunOffTheUiLoop) {
  const auto png = file_of_size("icon.png", 64);
  struct Case {
    std::string command;
    nlohmann::json args;
  };
  const Case slow_commands[] = {
      {"plugin:image|from_path", {{"path", png.string()}}},
      {"plugin:image|from_bytes", {{"bytes", {137, 80, 78, 71}}}},
  };
  for (const auto& c : slow_commands) {
    const auto answer = harness.call(c.command, c.args);
    ASSERT_TRUE(answer.has_value()) << c.command << ": " << answer.error().text;
  }
  tasks.settle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(decoded_sizes, (std::vector<std::size_t>{64, 4}));
  EXPECT_FALSE(decoding_threads.contains(std::this_thread::get_id()))
      << "an image was read or decoded on the UI loop";
}

TEST_F(ImageWork, AnImageFileOverTheLimitIsNeverDecoded) {
  const auto at_limit = file_of_size("at-limit.png", image_file_limit);
  const auto over = file_of_size("over.png", image_file_limit + 1);
  EXPECT_TRUE(harness.call("plugin:image|from_path", {{"path", at_limit.string()}}).has_value());
  EXPECT_EQ(testing::answer_text(harness.call("plugin:image|from_path", {{"path", over.string()}})),
            image_too_large);
  tasks.settle();
  std::lock_guard lock(mutex);
  EXPECT_EQ(decoded_sizes, (std::vector<std::size_t>{image_file_limit}));
}

}  // namespace
}  // namespace corvane::shell
