#pragma once
// The whole service over the fake input system in a temporary device root.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_input.hpp"
#include "service_run.hpp"
#include "testing/temp_folder.hpp"

namespace padbridge_test {

inline constexpr char kWaiting[] = "waiting for GameSir-Nova 2 Lite over Bluetooth\n";
inline constexpr char kDisconnected[] = "GameSir disconnected; waiting for it to return\n";

// "GameSir Xbox bridge active: <path> -> ..." for the node `path`.
std::string bridge_active(const std::string& path);

// A pad with brake and gas triggers (resting released at 0 of 0..1023) and
// its right stick on Z/RZ, resting in the middle of 0..255.
FakeDevice brake_gas_pad();

// Whether `entries` appear in `journal` in this order (others may come between).
bool in_order(const std::vector<std::string>& journal, const std::vector<std::string>& entries);

class ServiceTest : public ::testing::Test {
 protected:
  ServiceRun& start() { return service.emplace(input); }

  ::testing::TempFolder dev{"padbridge-dev"};
  FakeInput input{dev.path()};
  std::optional<ServiceRun> service;
};

}  // namespace padbridge_test
