#include "padbridge/find_input.hpp"

#include <gtest/gtest.h>

#include "fake_input.hpp"
#include "padbridge/linux_input.hpp"
#include "testing/temp_folder.hpp"

namespace padbridge {
namespace {

using padbridge_test::FakeDevice;
using padbridge_test::FakeInput;
using padbridge_test::pad_with;

class FindInput : public ::testing::Test {
 protected:
  // The pad's node number, or -1; its descriptor is closed again.
  int found_pad() {
    char path[kPathSize] = {};
    int fd = find_pad(input, path, sizeof path);
    if (fd < 0) return -1;
    input.close_node(fd);
    int number = -1;
    std::sscanf(path, "/dev/input/event%d", &number);
    return number;
  }

  ::testing::TempFolder dev{"padbridge-dev"};
  FakeInput input{dev.path()};
};

TEST_F(FindInput, TakesTheLowestNumberedNodeWithTheExactNameAndBothStickAxes) {
  FakeDevice no_stick{"GameSir-Nova 2 Lite", {{ABS_HAT0X, 0, -1, 1}}};
  FakeDevice only_x{"GameSir-Nova 2 Lite", {{ABS_X, 128, 0, 255}}};
  FakeDevice other_case = pad_with({});
  other_case.name = "gamesir-nova 2 lite";
  FakeDevice longer = pad_with({});
  longer.name = "GameSir-Nova 2 Lite Consumer Control";

  input.plug(0, no_stick);
  input.plug(1, only_x);
  input.plug(2, other_case);
  input.plug(4, longer);
  EXPECT_EQ(found_pad(), -1);

  input.plug(9, pad_with({}));
  EXPECT_EQ(found_pad(), 9);
  input.plug(7, pad_with({}));
  EXPECT_EQ(found_pad(), 7);
}

TEST_F(FindInput, NeverLooksAtNodeNinetySixOrAbove) {
  input.plug(96, pad_with({}));
  input.plug(120, pad_with({}));
  EXPECT_EQ(found_pad(), -1);
  for (const std::string& entry : input.journal()) {
    EXPECT_EQ(entry.find("open"), std::string::npos) << entry;
  }
  input.plug(95, pad_with({}));
  EXPECT_EQ(found_pad(), 95);
}

TEST_F(FindInput, HandsBackThePathAndAnOpenDescriptorWithoutAxesWhenNotAsked) {
  input.plug(2, pad_with({}));
  input.plug(5, FakeDevice{"GameSir-Nova 2 Lite Consumer Control", {}});
  char path[kPathSize] = {};
  int fd =
      find_named_input(input, "GameSir-Nova 2 Lite Consumer Control", path, sizeof path, false);
  ASSERT_GE(fd, 0);
  EXPECT_STREQ(path, "/dev/input/event5");
  char name[256] = {};
  EXPECT_GE(input.device_name(fd, name, sizeof name), 0);
  // The node opened on the way that did not match was closed again.
  EXPECT_EQ(input.journal(),
            (std::vector<std::string>{"open /dev/input/event2", "close /dev/input/event2",
                                      "open /dev/input/event5"}));
  input.close_node(fd);
}

TEST(FindInputOnFiles, PassesOverNodesThatCannotBeNamed) {
  // Plain files where event nodes should be: the real name query fails on them.
  ::testing::TempFolder dev{"padbridge-dev"};
  dev.write("input/event0", "");
  dev.write("input/event1", "");
  LinuxInput system(dev.path().c_str());
  char path[kPathSize] = {};
  EXPECT_EQ(find_pad(system, path, sizeof path), -1);
  EXPECT_STREQ(path, "");
}

}  // namespace
}  // namespace padbridge
