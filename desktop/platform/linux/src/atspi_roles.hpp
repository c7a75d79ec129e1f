#pragma once
// AT-SPI roles as the control type ids computer control names controls by
// (the ids of the other desktop's automation layer: 50000 a button, 50004 an
// edit field, ...). Pure; any thread.

#include <cstdint>
#include <optional>

namespace corvane::platform::linux_desktop {

// Nothing for a role without a counterpart.
std::optional<std::int32_t> control_type_of_role(std::uint32_t role);
// A menu or one of its items (a menu bar's entry that opens a menu is a menu).
bool is_menu_role(std::uint32_t role);

}  // namespace corvane::platform::linux_desktop
