// The service from outside: waiting, finding the pad through the hotplug
// watch, bridging, losing and finding it again, stopping, and its failures.
#include <cerrno>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace padbridge_test {
namespace {

TEST_F(ServiceTest, WaitsOnceThenBridgesThePadWhenItsNodeAppears) {
  input.provide_uinput();
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(kWaiting));
  input.plug(0, FakeDevice{"AT Translated Set 2 keyboard", {}});
  ASSERT_TRUE(input.wait_journal("close /dev/input/event0")) << "a search follows the new node";
  input.plug(3, brake_gas_pad());
  ASSERT_TRUE(run.wait_for(bridge_active("/dev/input/event3")));
  EXPECT_EQ(run.output(),
            std::string(kWaiting) +
                "axis map: right-stick=2/5 LT=10 RT=9 (ABS codes)\n"
                "HOME source absent: GameSir-Nova 2 Lite Consumer Control not found\n" +
                bridge_active("/dev/input/event3"));

  std::vector<FakeController> made = input.controllers();
  ASSERT_EQ(made.size(), 1u);
  const FakeController& xbox = made[0];
  EXPECT_TRUE(xbox.created);
  EXPECT_EQ(xbox.setup.id.bustype, BUS_USB);
  EXPECT_EQ(xbox.setup.id.vendor, 0x045e);
  EXPECT_EQ(xbox.setup.id.product, 0x028e);
  EXPECT_EQ(xbox.setup.id.version, 0x0114);
  EXPECT_STREQ(xbox.setup.name, "Xbox 360 Controller (GameSir Nova 2 Lite)");
  EXPECT_EQ(xbox.setup.ff_effects_max, 0u);
  EXPECT_EQ(xbox.event_types, (std::vector<int>{EV_KEY, EV_ABS}));
  EXPECT_EQ(xbox.keys, (std::vector<int>{0x130, 0x131, 0x133, 0x134, 0x136, 0x137, 0x13a, 0x13b,
                                         0x13c, 0x13d, 0x13e}));
  struct Axis {
    int code, min, max, flat;
  } expected_axes[] = {{ABS_X, -32768, 32767, 128},  {ABS_Y, -32768, 32767, 128},
                       {ABS_RX, -32768, 32767, 128}, {ABS_RY, -32768, 32767, 128},
                       {ABS_Z, 0, 255, 0},           {ABS_RZ, 0, 255, 0},
                       {ABS_HAT0X, -1, 1, 0},        {ABS_HAT0Y, -1, 1, 0}};
  ASSERT_EQ(xbox.axes.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(xbox.axes[i].code, expected_axes[i].code);
    EXPECT_EQ(xbox.axes[i].absinfo.minimum, expected_axes[i].min);
    EXPECT_EQ(xbox.axes[i].absinfo.maximum, expected_axes[i].max);
    EXPECT_EQ(xbox.axes[i].absinfo.flat, expected_axes[i].flat);
    EXPECT_EQ(xbox.axes[i].absinfo.value, 0);
  }
  EXPECT_TRUE(in_order(input.journal(), {"uinput create", "grab /dev/input/event3 1"}));
}

TEST_F(ServiceTest, SigtermWhileBridgingReleasesAndDestroysBeforeExitingCleanly) {
  input.provide_uinput();
  input.plug(3, brake_gas_pad());
  input.plug(4, FakeDevice{"GameSir-Nova 2 Lite Consumer Control", {}});
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(bridge_active("/dev/input/event3")));
  run.stop();
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.count(kDisconnected), 0);
  EXPECT_TRUE(in_order(input.journal(), {"grab /dev/input/event3 0", "grab /dev/input/event4 0",
                                         "close /dev/input/event4", "uinput destroy",
                                         "uinput close", "close /dev/input/event3"}));
  EXPECT_TRUE(input.controllers().at(0).destroyed);
}

TEST_F(ServiceTest, AStopSignalWhileWaitingExitsCleanlyWithoutAWord) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServiceRun& run = start();
    ASSERT_TRUE(run.wait_for(kWaiting));
    run.stop(signal);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.output(), kWaiting);
  }
}

TEST_F(ServiceTest, APadThatGoesAwayIsWaitedForAndGetsAFreshController) {
  input.provide_uinput();
  input.plug(3, brake_gas_pad());
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(bridge_active("/dev/input/event3")));

  input.unplug(3);
  ASSERT_TRUE(run.wait_for(kDisconnected));
  EXPECT_TRUE(input.wait_journal("uinput destroy"));

  input.plug(4, brake_gas_pad());
  ASSERT_TRUE(run.wait_for(bridge_active("/dev/input/event4")));
  std::vector<FakeController> made = input.controllers();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(made[0].destroyed);
  EXPECT_TRUE(made[1].created);
  EXPECT_FALSE(made[1].destroyed);
  input.send(4, {key_event(BTN_A, 1), syn_event()});
  EXPECT_TRUE(input.wait_events(2)) << "the new controller is fed";

  run.stop();
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.count(kDisconnected), 1);
  EXPECT_EQ(run.count(kWaiting), 1);
}

TEST_F(ServiceTest, APadNodeWithoutStickAxesIsPassedOverForOneWithThem) {
  input.provide_uinput();
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(kWaiting));
  input.plug(2, FakeDevice{"GameSir-Nova 2 Lite", {{ABS_HAT0X, 0, -1, 1}}});
  ASSERT_TRUE(input.wait_journal("close /dev/input/event2"));
  input.plug(5, brake_gas_pad());
  EXPECT_TRUE(run.wait_for(bridge_active("/dev/input/event5")));
}

TEST_F(ServiceTest, WithoutUinputTheFoundPadEndsTheServiceWithTheSystemsReason) {
  input.plug(3, brake_gas_pad());
  ServiceRun& run = start();
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.output(), std::string(kWaiting) +
                              "axis map: right-stick=2/5 LT=10 RT=9 (ABS codes)\n"
                              "open /dev/uinput: No such file or directory\n");
  EXPECT_TRUE(in_order(input.journal(), {"open /dev/input/event3", "close /dev/input/event3"}));
}

TEST_F(ServiceTest, WithoutUinputOrPadItKeepsWaiting) {
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(kWaiting));
  input.plug(1, FakeDevice{"Logitech USB Receiver", {{ABS_X, 0, 0, 1}, {ABS_Y, 0, 0, 1}}});
  ASSERT_TRUE(input.wait_journal("close /dev/input/event1"));
  run.stop();
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(run.output(), kWaiting);
}

TEST_F(ServiceTest, AControllerThatCannotBeCreatedEndsTheService) {
  input.provide_uinput();
  input.refuse_create(EINVAL);
  input.plug(3, brake_gas_pad());
  ServiceRun& run = start();
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_TRUE(run.wait_for("create virtual Xbox controller: Invalid argument\n"));
  EXPECT_EQ(run.count("bridge active"), 0);
  EXPECT_TRUE(in_order(input.journal(), {"uinput close", "close /dev/input/event3"}));
}

TEST_F(ServiceTest, AHotplugWatchThatCannotBeSetUpEndsTheService) {
  std::filesystem::remove_all(dev.path());
  ServiceRun& run = start();
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.output(),
            std::string(kWaiting) + "watch input hotplug: No such file or directory\n");
}

TEST_F(ServiceTest, APadThatCannotBeGrabbedIsBridgedAllTheSame) {
  input.provide_uinput();
  FakeDevice pad = brake_gas_pad();
  pad.grab_error = EBUSY;
  input.plug(3, pad);
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(bridge_active("/dev/input/event3")));
  EXPECT_EQ(run.count("EVIOCGRAB: Device or resource busy\n"), 1);
  input.send(3, {key_event(BTN_B, 1), syn_event()});
  EXPECT_TRUE(input.wait_events(2));
}

}  // namespace
}  // namespace padbridge_test
