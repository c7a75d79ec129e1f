/*
 * Uses the field list of PadParams as the set of button names, both for finding a button's skill
 * and for listing the names.
 */
#include "gaitd_params/pad.hpp"

#include <fmt/format.h>

#include "sections/section_fields.hpp"

namespace gaitd_params {

std::optional<std::string_view> PadParams::skill_for_button(std::string_view button) const {
  std::optional<std::string_view> bound;
  std::apply(
      [&](const auto&... defs) {
        ((button == defs.name ? (bound = std::string_view(this->*defs.member), 0) : 0), ...);
      },
      RecordFields<PadParams>::fields);
  // Still empty when no field has the button's name.
  return bound;
}

std::string PadParams::button_names_text() {
  return fmt::format("{}", fmt::join(field_names<PadParams>(), ", "));
}

}  // namespace gaitd_params
