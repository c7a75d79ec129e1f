#pragma once
#include <array>
#include <filesystem>
#include <optional>

#include "gaitd_params/policy.hpp"

namespace gaitd_params {

// The policy section's key of each slot, in slot order.
inline constexpr std::array<std::optional<std::filesystem::path> PolicyParams::*, SlotId::count>
    SLOT_KEYS{&PolicyParams::walk,        &PolicyParams::stand,     &PolicyParams::sitstand,
              &PolicyParams::ground_pick, &PolicyParams::kick_left, &PolicyParams::kick_right,
              &PolicyParams::roulade};

}  // namespace gaitd_params
