#include "padbridge/input_watch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "console_capture.hpp"
#include "padbridge/linux_input.hpp"
#include "testing/temp_folder.hpp"

namespace padbridge {
namespace {

namespace fs = std::filesystem;

// The real inotify watch on a temporary device root.
class InputWatch : public ::testing::Test {
 protected:
  ~InputWatch() override {
    if (watch.fd >= 0) close(watch.fd);
  }

  int start() { return start_input_watch(system, watch, "/dev/input", "/dev"); }
  bool changed() { return input_changed(system, watch, capture.console()); }
  void touch(const char* name) { std::ofstream(dev / name).flush(); }

  ::testing::TempFolder dev{"padbridge-dev"};
  LinuxInput system{dev.path().c_str()};
  input_watch watch;
  padbridge_test::ConsoleCapture capture;
};

TEST_F(InputWatch, OnlyEventNodesAndTheInputFolderCallForASearch) {
  fs::create_directory(dev / "input");
  touch("input/event1");
  touch("input/event2");
  touch("input/mouse0");
  ASSERT_EQ(start(), 0);
  EXPECT_GE(watch.input, 0);
  EXPECT_FALSE(changed()) << "an empty queue";

  struct Case {
    const char* what;
    std::function<void()> act;
    bool search;
  } cases[] = {
      {"an event node appears", [&] { touch("input/event5"); }, true},
      {"a joystick node appears", [&] { touch("input/js0"); }, false},
      {"a by-id folder appears", [&] { fs::create_directory(dev / "input/by-id"); }, false},
      {"an event node's permissions change", [&] { chmod((dev / "input/event1").c_str(), 0600); },
       true},
      {"a mouse node's permissions change", [&] { chmod((dev / "input/mouse0").c_str(), 0600); },
       false},
      {"an event node is renamed", [&] { fs::rename(dev / "input/event2", dev / "input/event9"); },
       true},
      {"an event node goes", [&] { fs::remove(dev / "input/event1"); }, true},
      {"another node of the parent appears", [&] { touch("ttyS2"); }, false},
      {"a joystick node goes", [&] { fs::remove(dev / "input/js0"); }, false},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(changed(), c.search) << c.what;
    EXPECT_FALSE(changed()) << c.what << ": the queue was drained";
  }
  EXPECT_EQ(capture.take(), "");
}

TEST_F(InputWatch, FollowsTheInputFolderGoingAndComingBack) {
  ASSERT_EQ(start(), 0) << "a missing input folder is no failure";
  EXPECT_EQ(watch.input, -1);

  fs::create_directory(dev / "input");
  EXPECT_TRUE(changed());
  EXPECT_GE(watch.input, 0);
  touch("input/event3");
  EXPECT_TRUE(changed());

  fs::remove_all(dev / "input");
  EXPECT_TRUE(changed());
  EXPECT_EQ(watch.input, -1);

  fs::create_directory(dev / "input");
  EXPECT_TRUE(changed());
  EXPECT_GE(watch.input, 0);
  touch("input/event4");
  EXPECT_TRUE(changed());
}

TEST_F(InputWatch, AFolderMovedIntoPlaceIsWatched) {
  ASSERT_EQ(start(), 0);
  fs::create_directory(dev / "staging");
  EXPECT_FALSE(changed());
  fs::rename(dev / "staging", dev / "input");
  EXPECT_TRUE(changed());
  EXPECT_GE(watch.input, 0);
}

TEST_F(InputWatch, AMissingParentFailsWithTheSystemsReason) {
  LinuxInput nowhere((dev / "absent").c_str());
  EXPECT_EQ(start_input_watch(nowhere, watch, "/dev/input", "/dev"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(watch.fd, -1);
}

TEST_F(InputWatch, AnOverflowingQueueCallsForASearch) {
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "inotify queue limit " << limit;
  fs::create_directory(dev / "input");
  touch("input/js0");
  touch("input/js1");
  ASSERT_EQ(start(), 0);
  // Changes that alone would not call for a search; two names take turns so
  // that the kernel cannot fold one into the next.
  const std::string nodes[] = {(dev / "input/js0").string(), (dev / "input/js1").string()};
  for (long i = 0; i <= limit; ++i) chmod(nodes[i % 2].c_str(), i % 4 < 2 ? 0600 : 0644);
  EXPECT_TRUE(changed());
}

}  // namespace
}  // namespace padbridge
