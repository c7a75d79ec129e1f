#pragma once
// The 3D print preparation's shared state: the account and device the print
// box last confirmed, and the local jobs in progress. One `PrinterState` per
// program, managed by type, reached from any thread. Its two locks are never
// held together, and neither across a network request or a wait for a child.

#include <cstdint>
#include <optional>
#include <set>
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
  // Keys of the local jobs running; one at most, since a job is only
  // admitted into an empty set.
  Guarded<std::set<std::string>> jobs;
};

// Drops the bound account and advances the counter, so every page bound
// before must bind again. Does nothing when the state is not managed or its
// lock is broken.
void forget_account_binding(const platform::ManagedStates& states);

}  // namespace corvane::printer3d
