/*
 * Lets two threads publish startup steps at the same time while a third reads the document, then
 * checks the final entries and the number of versions. Publishing has to read, change and store
 * the document as one step, or one writer would overwrite the other's entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gaitd/seam/startup_status.hpp"
#include "json/writer.hpp"

namespace gaitd {
namespace {

// The main thread records step 1 while the control thread records steps 2 to
// 4 and a subscriber reads: no step's last entry is lost, and every change
// counts once.
TEST(StartupStatusStress, ConcurrentWritersLoseNoStep) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  auto shared = SharedState::create(std::move(inputs)).value();
  constexpr int kRounds = 200;
  const auto start = shared->startup.version();

  std::thread main_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The round number makes each detail new. Repeating an identical entry would not raise the
      // version, and the count at the end would not add up.
      startup_status::publish(*shared, 1, "waiting", "main " + std::to_string(i));
    }
  });
  std::thread control_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      for (std::uint8_t step = 2; step <= 4; ++step) {
        startup_status::publish(*shared, step, "waiting", "control " + std::to_string(i));
      }
    }
  });
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      const auto document = shared->startup.borrow();
      ASSERT_TRUE(document->as_object().contains("steps"));
    }
  });
  main_thread.join();
  control_thread.join();
  reader.join();

  const auto document = shared->startup.borrow();
  const auto& steps = document->as_object().find("steps")->as_object();
  const std::string last = std::to_string(kRounds - 1);
  EXPECT_EQ(steps.find("1")->as_object().find("detail")->as_string(), "main " + last);
  for (const char* step : {"2", "3", "4"}) {
    EXPECT_EQ(steps.find(step)->as_object().find("detail")->as_string(), "control " + last);
  }
  // Four steps with 200 rounds each give 800 changes, measured from the version before the threads
  // started.
  EXPECT_EQ(shared->startup.version() - start, 4u * kRounds);
}

}  // namespace
}  // namespace gaitd
