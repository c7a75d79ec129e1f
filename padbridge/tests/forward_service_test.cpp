// What reaches the virtual controller, and what the consumer-control node
// (the pad's HOME key) does, while the service bridges a pad.
#include <cerrno>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "padbridge/axis_map.hpp"
#include "padbridge/xbox_controller.hpp"
#include "service_fixture.hpp"

namespace padbridge_test {
namespace {

constexpr char kConsumer[] = "GameSir-Nova 2 Lite Consumer Control";

struct Emitted {
  int type, code, value;
  bool operator==(const Emitted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Emitted& e) {
  return out << "{" << e.type << ", " << e.code << ", " << e.value << "}";
}

std::vector<Emitted> emitted(const FakeController& controller) {
  std::vector<Emitted> events;
  for (const input_event& e : controller.events) events.push_back({e.type, e.code, e.value});
  return events;
}

class Forwarding : public ServiceTest {
 protected:
  // Bridges `pad` on event3, with the consumer-control node on event4 if asked.
  ServiceRun& bridge(FakeDevice pad, bool consumer = false) {
    input.provide_uinput();
    input.plug(3, std::move(pad));
    if (consumer) input.plug(4, FakeDevice{kConsumer, {}});
    ServiceRun& run = start();
    EXPECT_TRUE(run.wait_for(bridge_active("/dev/input/event3")));
    return run;
  }

  std::vector<Emitted> controller_events() { return emitted(input.controllers().back()); }
};

TEST_F(Forwarding, TranslatesButtonsAndAxesAndDropsTheRest) {
  // The left trigger rests fully out at 1023, so it is inverted.
  FakeDevice pad = pad_with({{ABS_Z, 128, 0, 255},
                             {ABS_RZ, 128, 0, 255},
                             {ABS_BRAKE, 1023, 0, 1023},
                             {ABS_GAS, 0, 0, 1023},
                             {ABS_MISC, 0, 0, 10}});
  bridge(pad);
  input.send(
      3, {key_event(BTN_A, 1), key_event(BTN_TL2, 1), key_event(BTN_C, 1), key_event(BTN_MODE, 0),
          abs_event(ABS_X, 0), abs_event(ABS_Y, 255), abs_event(ABS_X, 128), abs_event(ABS_Z, 127),
          abs_event(ABS_RZ, 300), abs_event(ABS_BRAKE, 1023), abs_event(ABS_BRAKE, 0),
          abs_event(ABS_GAS, 1023), abs_event(ABS_HAT0X, -1), abs_event(ABS_MISC, 4),
          event_of(EV_MSC, MSC_SCAN, 9), syn_event(), syn_event(SYN_DROPPED)});
  const std::vector<Emitted> expected = {
      {EV_KEY, BTN_A, 1},      {EV_KEY, BTN_MODE, 0},   {EV_ABS, ABS_X, -32768},
      {EV_ABS, ABS_Y, 32767},  {EV_ABS, ABS_X, 128},    {EV_ABS, ABS_RX, -129},
      {EV_ABS, ABS_RY, 32767}, {EV_ABS, ABS_Z, 0},      {EV_ABS, ABS_Z, 255},
      {EV_ABS, ABS_RZ, 255},   {EV_ABS, ABS_HAT0X, -1}, {EV_SYN, SYN_REPORT, 0},
  };
  ASSERT_TRUE(input.wait_events(expected.size()));
  EXPECT_EQ(controller_events(), expected);
  const std::vector<FakeController> made = input.controllers();
  for (const input_event& e : made.back().events) {
    EXPECT_GT(e.input_event_sec, 0) << "stamped with the wall clock";
  }
}

TEST_F(Forwarding, ManyEventsAtOnceAllArriveInOrder) {
  bridge(brake_gas_pad());
  std::vector<input_event> burst;
  for (int i = 0; i < 100; ++i) burst.push_back(abs_event(ABS_Y, i));
  burst.push_back(syn_event());
  input.send(3, burst);
  ASSERT_TRUE(input.wait_events(burst.size()));
  std::vector<Emitted> events = controller_events();
  const padbridge::axis_map left_y{ABS_Y, ABS_Y, 0, 255, -32768, 32767};
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(events[i], (Emitted{EV_ABS, ABS_Y, padbridge::scaled(left_y, i)}));
  }
}

// Folds the controller's events into the last value of each button and axis.
std::map<std::pair<int, int>, int> last_values(const std::vector<Emitted>& events) {
  std::map<std::pair<int, int>, int> values;
  for (const Emitted& e : events) {
    if (e.type != EV_SYN) values[{e.type, e.code}] = e.value;
  }
  return values;
}

TEST_F(Forwarding, AfterAQueueOverflowTheControllerFollowsThePadsStateAgain) {
  bridge(brake_gas_pad());
  std::vector<input_event> pressed, released;
  for (int key : padbridge::keys) {
    pressed.push_back(key_event(key, 1));
    released.push_back(key_event(key, 0));
  }
  pressed.insert(pressed.end(), {abs_event(ABS_X, 0), abs_event(ABS_BRAKE, 1023), syn_event()});
  released.insert(released.end(), {abs_event(ABS_X, 128), abs_event(ABS_BRAKE, 0), syn_event()});
  input.send(3, pressed);
  ASSERT_TRUE(input.wait_events(pressed.size()));
  const std::size_t before_overflow = controller_events().size();

  // Every release, and the sticks and triggers going back, are lost.
  input.overflow(3, released);
  ASSERT_TRUE(input.wait_events(before_overflow + released.size()));
  std::vector<Emitted> events = controller_events();
  EXPECT_EQ(events.back(), (Emitted{EV_SYN, SYN_REPORT, 0})) << "the re-read state is one report";
  std::map<std::pair<int, int>, int> values = last_values(events);
  for (int key : padbridge::keys) EXPECT_EQ((values[{EV_KEY, key}]), 0) << "button " << key;
  EXPECT_EQ((values[{EV_ABS, ABS_X}]), 128);
  EXPECT_EQ((values[{EV_ABS, ABS_Z}]), 0);
  for (const Emitted& e : events) EXPECT_NE(e, (Emitted{EV_SYN, SYN_DROPPED, 0}));

  // Reading goes on as before.
  input.send(3, {key_event(BTN_B, 1), syn_event()});
  ASSERT_TRUE(input.wait_events(events.size() + 2));
  EXPECT_EQ(controller_events().back(), (Emitted{EV_SYN, SYN_REPORT, 0}));
  EXPECT_EQ((last_values(controller_events())[{EV_KEY, BTN_B}]), 1);
}

TEST_F(Forwarding, TheConsumerControlNodeIsHeldBackButItsReportsPassOn) {
  ServiceRun& run = bridge(brake_gas_pad(), true);
  EXPECT_EQ(run.count("Consumer Control isolated: /dev/input/event4 (not part of Xbox input)\n"),
            1);
  EXPECT_EQ(run.count("HOME source absent"), 0);
  EXPECT_LT(run.output().find("isolated"), run.output().find("bridge active"));
  EXPECT_TRUE(input.wait_journal("grab /dev/input/event4 1"));

  input.send(4, {key_event(KEY_HOME, 1), key_event(KEY_HOME, 0), key_event(KEY_HOMEPAGE, 1),
                 key_event(KEY_MENU, 2), key_event(KEY_VOLUMEUP, 1), abs_event(ABS_X, 0),
                 syn_event(), syn_event(SYN_DROPPED)});
  ASSERT_TRUE(run.wait_for("unmapped Consumer Control key code=115\n"));
  ASSERT_TRUE(input.wait_events(1));
  EXPECT_EQ(run.count("ignored Consumer Control HOME event\n"), 2);
  EXPECT_EQ(controller_events(), (std::vector<Emitted>{{EV_SYN, SYN_REPORT, 0}}));
}

TEST_F(Forwarding, TheConsumerControlNodeMayGoAndComeBackWhileThePadStays) {
  ServiceRun& run = bridge(brake_gas_pad(), true);
  input.unplug(4);
  ASSERT_TRUE(run.wait_for("Consumer Control disconnected; main gamepad remains active\n"));
  input.plug(6, FakeDevice{kConsumer, {}});
  ASSERT_TRUE(
      run.wait_for("Consumer Control isolated: /dev/input/event6 (not part of Xbox input)\n"));
  EXPECT_EQ(run.count("HOME source absent"), 0);
  EXPECT_EQ(run.count(kDisconnected), 0);

  input.send(6, {key_event(KEY_HOME, 1)});
  ASSERT_TRUE(run.wait_for("ignored Consumer Control HOME event\n"));
  input.send(3, {key_event(BTN_Y, 1), syn_event()});
  ASSERT_TRUE(input.wait_events(2));
  EXPECT_EQ(controller_events(),
            (std::vector<Emitted>{{EV_KEY, BTN_Y, 1}, {EV_SYN, SYN_REPORT, 0}}));
  EXPECT_EQ(input.controllers().size(), 1u) << "the pad's controller lives on";
}

TEST_F(Forwarding, AConsumerControlNodeThatCannotBeGrabbedIsStillHeldBack) {
  input.provide_uinput();
  input.plug(3, brake_gas_pad());
  FakeDevice consumer{kConsumer, {}};
  consumer.grab_error = EBUSY;
  input.plug(4, consumer);
  ServiceRun& run = start();
  ASSERT_TRUE(run.wait_for(bridge_active("/dev/input/event3")));
  EXPECT_EQ(run.count("EVIOCGRAB Consumer Control: Device or resource busy\n"
                      "Consumer Control isolated: /dev/input/event4 (not part of Xbox input)\n"),
            1);
  input.send(4, {key_event(KEY_HOME, 1)});
  EXPECT_TRUE(run.wait_for("ignored Consumer Control HOME event\n"));
}

}  // namespace
}  // namespace padbridge_test
