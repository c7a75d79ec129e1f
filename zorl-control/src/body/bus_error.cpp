/*
 * Turns the failure held in kind_ into display text by visiting the variant, with a lambda for
 * each kind and no catch-all, so an added kind stops the build until it has wording.
 */
#include "zorl_control/body/bus_error.hpp"

#include <fmt/format.h>

#include "zorl/overloaded.hpp"

namespace zorl_control::io {

std::string BusError::text() const {
  return std::visit(
      zorl::Overloaded{
          [](const Port& e) { return fmt::format("serial port {}: {}", e.path, e.source); },
          [](const Bus& e) { return fmt::format("bus transaction failed: {}", e.text); },
          [](const ShortRead& e) {
            return fmt::format("{}: expected {}, got {}", e.what, e.expected, e.got);
          },
          [](const Simulated&) { return std::string("simulated failure"); },
      },
      kind_);
}

}  // namespace zorl_control::io
