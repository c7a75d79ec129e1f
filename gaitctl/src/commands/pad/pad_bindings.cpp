/*
 * Reads button names against pad parameter sets, keeping no state of its own. One check looks a
 * name up in the fixed list of bindable buttons. The other two walk a caller's list of buttons and
 * ask the parameters for each one's skill, either to compare two sets or to print one.
 */
#include <gaitctl/commands/pad/pad_bindings.hpp>

#include <algorithm>

namespace gaitctl::pad {

bool is_bindable(std::string_view button) {
  return std::ranges::find(kBindableButtons, button) != std::end(kBindableButtons);
}

// The returned names are views into the caller's storage, which must outlive the result; they keep
// the order of `buttons`.
std::vector<std::string_view> changed_bindings(std::span<const std::string_view> buttons,
                                               const gaitd_params::PadParams& one,
                                               const gaitd_params::PadParams& other) {
  std::vector<std::string_view> changed;
  for (std::string_view button : buttons) {
    if (one.skill_for_button(button) != other.skill_for_button(button)) changed.push_back(button);
  }
  return changed;
}

std::vector<std::pair<std::string_view, std::optional<std::string>>> binding_pairs(
    std::span<const std::string_view> buttons, const gaitd_params::PadParams& params) {
  std::vector<std::pair<std::string_view, std::optional<std::string>>> pairs;
  pairs.reserve(buttons.size());
  for (std::string_view button : buttons) {
    const auto skill = params.skill_for_button(button);
    pairs.emplace_back(button, skill ? std::optional<std::string>(*skill) : std::nullopt);
  }
  return pairs;
}

}  // namespace gaitctl::pad
