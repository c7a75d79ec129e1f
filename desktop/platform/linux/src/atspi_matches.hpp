#pragma once
// The names of the accessibility bus that the element reads use, and
// Collection matches below an object: the objects in given states, and
// the showing object whose extents hold a point.

#include <atspi/atspi-constants.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "atspi_bus_calls.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

inline constexpr const char* registry_name = "org.a11y.atspi.Registry";
inline constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
inline constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";
inline constexpr const char* collection_interface = "org.a11y.atspi.Collection";
inline constexpr const char* component_interface = "org.a11y.atspi.Component";
inline constexpr const char* text_interface = "org.a11y.atspi.Text";
inline constexpr const char* editable_text_interface = "org.a11y.atspi.EditableText";
inline constexpr const char* value_interface = "org.a11y.atspi.Value";
inline constexpr std::size_t max_depth = 64;
inline constexpr std::size_t search_limit = 4'096;

// A match rule for Collection: the objects that have every state given
// and offer every interface given (by the short names the rule takes).
GVariant* rule_with_states(std::initializer_list<AtspiStateType> states,
                           std::initializer_list<const char*> interfaces = {});
// Queues a match of `rule` below `top`, in the tree's order, at most `limit`.
std::size_t add_match(BusCalls& calls, const ObjectRef& top, GVariant* rule, std::size_t limit);
// The objects below `top` with every state of `states`, in the tree's
// order, at most `limit`; nothing when `top` has no Collection.
std::optional<std::vector<ObjectRef>> matches_below(BusCalls& calls, const ObjectRef& top,
                                                    std::initializer_list<AtspiStateType> states,
                                                    std::size_t limit);
// The last showing object below `top`, in the tree's order, whose extents
// hold the point: where the toolkit's hit test answers nothing although
// something below holds the point (GTK's notebook pages answer with their
// tab's extents, so nothing on a page is found through them).
// With `within`, only an object whose extents lie inside it counts.
std::optional<ObjectRef> showing_under(BusCalls& calls, const ObjectRef& top, ScreenPoint point,
                                       std::optional<ScreenRect> within = std::nullopt);

}  // namespace corvane::platform::linux_desktop
