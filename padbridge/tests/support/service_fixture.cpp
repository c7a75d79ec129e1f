#include "service_fixture.hpp"

namespace padbridge_test {

std::string bridge_active(const std::string& path) {
  return "GameSir Xbox bridge active: " + path + " -> Xbox 360 Controller (GameSir Nova 2 Lite)\n";
}

FakeDevice brake_gas_pad() {
  return pad_with({{ABS_Z, 128, 0, 255},
                   {ABS_RZ, 128, 0, 255},
                   {ABS_BRAKE, 0, 0, 1023},
                   {ABS_GAS, 0, 0, 1023}});
}

bool in_order(const std::vector<std::string>& journal, const std::vector<std::string>& entries) {
  auto next = entries.begin();
  for (const std::string& entry : journal) {
    if (next != entries.end() && entry == *next) ++next;
  }
  return next == entries.end();
}

}  // namespace padbridge_test
