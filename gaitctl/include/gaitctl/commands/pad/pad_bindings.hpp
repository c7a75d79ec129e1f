#pragma once
// The gamepad's bindable buttons and what the binding commands compare and
// list of them.
//
// Pure; any thread.
#include <gaitd_params/pad.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gaitctl::pad {

// In the order the commands list them.
inline constexpr std::string_view kBindableButtons[] = {"a", "x", "lb", "rb", "dpad_down"};

bool is_bindable(std::string_view button);

// The buttons, in the order given, bound differently in the two sets (a
// binding one set lacks counts as different).
std::vector<std::string_view> changed_bindings(std::span<const std::string_view> buttons,
                                               const gaitd_params::PadParams& one,
                                               const gaitd_params::PadParams& other);

// Each button, in the order given, with its binding (none when unbound).
std::vector<std::pair<std::string_view, std::optional<std::string>>> binding_pairs(
    std::span<const std::string_view> buttons, const gaitd_params::PadParams& params);

}  // namespace gaitctl::pad
