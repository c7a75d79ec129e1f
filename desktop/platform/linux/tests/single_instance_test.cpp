#include "corvane/platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "corvane/platform/fake/windows.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::platform::linux_desktop {
namespace {

using Outcome = SingleInstance::Outcome;

struct Handed {
  std::vector<std::string> args;
  std::string cwd;
};

TEST(SingleInstance, ALaterCopyHandsItsCommandLineToTheFirst) {
  testing::TempDir runtime;
  fake::FakeEventLoop loop;
  std::vector<Handed> handed;
  LockAndSocket first(loop, "com.harrowin.corvane", runtime.path());
  ASSERT_EQ(first.claim([&](auto args, auto cwd) { handed.push_back({args, cwd}); }).value(), Outcome::first);

  LockAndSocket later(loop, "com.harrowin.corvane", runtime.path());
  ASSERT_EQ(later.claim([](auto, auto) { FAIL() << "a later copy serves nobody"; }).value(), Outcome::handed_over);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (handed.empty() && std::chrono::steady_clock::now() < deadline) {
    loop.drain();
    usleep(10'000);
  }
  ASSERT_EQ(handed.size(), 1u);
  std::ifstream cmdline("/proc/self/cmdline");
  std::string program;
  std::getline(cmdline, program, '\0');
  ASSERT_FALSE(handed[0].args.empty());
  EXPECT_EQ(handed[0].args[0], program);
  EXPECT_EQ(handed[0].cwd, std::filesystem::current_path().string());
}

TEST(SingleInstance, ALeftoverSocketIsReplacedAndAHeldLockWithoutListenerStartsNormally) {
  testing::TempDir runtime;
  fake::FakeEventLoop loop;
  std::ofstream(runtime.path() / "app.sock") << "left by a copy that died";
  {
    LockAndSocket first(loop, "app", runtime.path());
    EXPECT_EQ(first.claim([](auto, auto) {}).value(), Outcome::first);
    EXPECT_TRUE(std::filesystem::is_socket(runtime.path() / "app.sock"));
  }
  EXPECT_FALSE(std::filesystem::exists(runtime.path() / "app.sock"));

  const int held = open((runtime.path() / "app.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  LockAndSocket starting(loop, "app", runtime.path());
  EXPECT_EQ(starting.claim([](auto, auto) {}).value(), Outcome::first);
  close(held);

  unsetenv("XDG_RUNTIME_DIR");
  LockAndSocket nowhere(loop, "app");
  EXPECT_FALSE(nowhere.claim([](auto, auto) {}).has_value());
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
