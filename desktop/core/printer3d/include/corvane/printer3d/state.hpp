#pragma once
// The 3D print preparation's shared state as far as the account binding goes.
// One `PrinterState` per program, managed by type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/guarded.hpp"
#include "corvane/platform/managed_states.hpp"

namespace corvane::printer3d {

struct AccountBinding {
  std::string account;
  std::string device;
};

struct Preparation {
  std::optional<AccountBinding> binding;
  std::uint64_t generation = 0;  // advances whenever the binding is cleared
};

struct PrinterState {
  static constexpr std::string_view state_name = "PrinterState";
  Guarded<Preparation> preparation;
};

// Drops the bound account and advances the counter. Does nothing when the
// state is not managed or its lock is broken.
void forget_account_binding(const platform::ManagedStates& states);

}  // namespace corvane::printer3d
