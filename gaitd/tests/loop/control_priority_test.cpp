#include "gaitd/loop/control_priority.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "zorl/log.hpp"

namespace gaitd::control {
namespace {

constexpr const char* PRIORITY_REFUSED =
    "real-time scheduling not permitted; the control loop runs at normal priority";

// Either outcome is right, by what the test run may do: the thread runs under
// SCHED_FIFO at the control priority with nothing logged, or it keeps its
// policy and one info line says so.
TEST(ControlPriority, FifoWhenPermittedElseOneInfoLine) {
  zorl::log::Capture capture;
  bool granted = false;
  int policy = -1;
  sched_param param{};
  std::thread([&] {
    granted = ask_realtime_priority();
    ::pthread_getschedparam(::pthread_self(), &policy, &param);
  }).join();
  const auto lines = capture.with_message(PRIORITY_REFUSED);
  if (granted) {
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(param.sched_priority, CONTROL_PRIORITY);
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(policy, SCHED_OTHER);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, zorl::log::Level::info);
    EXPECT_EQ(lines[0].target, "gaitd");
    EXPECT_EQ(lines[0].field("policy"), "SCHED_FIFO");
    EXPECT_EQ(lines[0].field("priority"), "40");
  }
}

}  // namespace
}  // namespace gaitd::control
