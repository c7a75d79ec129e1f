/*
 * Drops the stored account binding and advances the generation in one guarded step; without a
 * registered PrinterState nothing happens.
 */
#include "corvane/printer3d/state.hpp"

namespace corvane::printer3d {

void forget_account_binding(const platform::ManagedStates& states) {
  const auto state = states.find<PrinterState>();
  if (!state) return;
  state->preparation.with([](Preparation& preparation) {
    ++preparation.generation;
    preparation.binding.reset();
  });
}

}  // namespace corvane::printer3d
