/*
 * Checks two holders of shared values: ManagedStates, which keeps one object per type, and
 * Guarded, which gives access through a callback and refuses it once a callback has thrown.
 */
#include <gtest/gtest.h>

#include "corvane/guarded.hpp"
#include "corvane/platform/managed_states.hpp"

namespace corvane::platform {
namespace {

struct Counter {
  // Appears in the error text when the type is registered twice.
  static constexpr std::string_view state_name = "Counter";
  int value = 0;
};
struct Other {
  static constexpr std::string_view state_name = "Other";
};

TEST(ManagedStates, OneValuePerTypeAndASecondRegistrationNamesTheType) {
  ManagedStates states;
  EXPECT_EQ(states.find<Counter>(), nullptr);
  auto counter = std::make_shared<Counter>();
  ASSERT_TRUE(states.manage(counter).has_value());
  ASSERT_TRUE(states.manage(std::make_shared<Other>()).has_value());
  EXPECT_EQ(states.find<Counter>(), counter);

  const auto again = states.manage(std::make_shared<Counter>());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, "state for type 'Counter' is already being managed");
  // The refused registration must leave the first object in place.
  EXPECT_EQ(states.find<Counter>(), counter);
}

TEST(Guarded, AHolderThatFailsBreaksTheLockForEveryoneAfter) {
  Guarded<int> value(1);
  EXPECT_EQ(value.with([](int& v) { return ++v; }), 2);
  // The exception still reaches the caller, but the half-written 99 must not: later calls get
  // nullopt, or false for a callback that returns nothing.
  EXPECT_THROW(value.with([](int& v) {
    v = 99;
    throw std::runtime_error("half-way");
  }),
               std::runtime_error);
  EXPECT_EQ(value.with([](int& v) { return v; }), std::nullopt);
  EXPECT_FALSE(value.with([](int&) {}));

  Guarded<int> injected;
  injected.poison();
  EXPECT_EQ(injected.with([](int& v) { return v; }), std::nullopt);
}

}  // namespace
}  // namespace corvane::platform
