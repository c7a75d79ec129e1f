/*
 * Checks the exact text rendered for a port, bus, short-read and simulated error.
 */
#include "zorl_control/body/bus_error.hpp"

#include <gtest/gtest.h>

namespace zorl_control::io {
namespace {

TEST(BusError, EachVariantRendersItsText) {
  struct Case {
    BusError error;
    const char* text;
  };
  // The short read uses different counts, 2 expected and 1 received, so swapping them in the text
  // would fail the test.
  const Case cases[] = {
      {BusError::port("/dev/ttyS2", "No such file or directory"),
       "serial port /dev/ttyS2: No such file or directory"},
      {BusError::bus("Feetech ID 3 response timeout"),
       "bus transaction failed: Feetech ID 3 response timeout"},
      {BusError::short_read("Feetech status", 2, 1), "Feetech status: expected 2, got 1"},
      {BusError::simulated(), "simulated failure"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

}  // namespace
}  // namespace zorl_control::io
