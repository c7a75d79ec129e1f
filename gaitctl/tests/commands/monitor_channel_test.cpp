// The channel between the monitor's readers and its screen: bounded, and a
// screen that falls behind still gets the newest of everything.
#include <gaitctl/monitor/channel.hpp>
#include <gaitctl/monitor/readers.hpp>

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using namespace gaitctl::monitor;
using Value = std::variant<int, std::string>;

std::size_t kind_of(const Value& value) {
  return value.index();
}

template <class T>
std::vector<T> drain(Receiver<T>& receiver) {
  std::vector<T> out;
  for (;;) {
    auto got = receiver.receive(std::chrono::nanoseconds(0));
    if (!got.value) return out;
    out.push_back(std::move(*got.value));
  }
}

TEST(MonitorChannel, AFullChannelDropsTheOldestValueANewerOneOfItsKindSupersedes) {
  struct Case {
    std::vector<Value> sent;
    std::vector<Value> kept;
  };
  const Case cases[] = {
      {{1, "a", 2}, {1, "a", 2}},
      // A newer number supersedes the oldest number; order otherwise kept.
      {{1, "a", 2, 3}, {"a", 2, 3}},
      {{1, "a", 2, 3, "b"}, {2, 3, "b"}},
      // The newcomer's kind need not be the one that gives way.
      {{1, 2, 3, "a"}, {2, 3, "a"}},
      {{"a", 1, 2, "b"}, {1, 2, "b"}},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = make_channel<Value>(3, kind_of);
    for (const Value& value : c.sent) ASSERT_TRUE(sender.send(value));
    EXPECT_EQ(drain(receiver), c.kept) << testing::PrintToString(c.sent.size());
  }
}

TEST(MonitorChannel, AStalledScreenHoldsABoundedBacklogEndingWithTheNewestState) {
  auto [sender, messages] = make_message_channel();
  constexpr std::size_t states = 10 * kMessageBacklog;
  ASSERT_TRUE(sender.send(msg::PadError{{"joyd closed the pad tap"}}));
  for (std::size_t i = 0; i < states; ++i) {
    rpc::RobotState state;
    state.t = static_cast<double>(i);
    ASSERT_TRUE(sender.send(std::move(state)));
  }
  ASSERT_TRUE(sender.send(msg::StreamEnded{{"gaitd closed the connection"}}));
  const auto held = drain(messages);
  ASSERT_EQ(held.size(), kMessageBacklog);
  // The failure of another reader outlives the flood of states.
  ASSERT_TRUE(std::holds_alternative<msg::PadError>(held.front()));
  ASSERT_TRUE(std::holds_alternative<rpc::RobotState>(held[held.size() - 2]));
  EXPECT_EQ(std::get<rpc::RobotState>(held[held.size() - 2]).t, static_cast<double>(states - 1));
  EXPECT_TRUE(std::holds_alternative<msg::StreamEnded>(held.back()));
}

}  // namespace
