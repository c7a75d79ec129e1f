/*
 * Lists which skill each pad button runs and changes one binding in the parameter file. Both calls
 * start from file_bindings and robot_bindable, so they work from what the file holds now and from
 * the skills the current models offer. pad_bind checks the button, then the skill, then whether
 * anything would change, and only after that writes the file.
 */
#include "gaitd/api/handlers/server_bindings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "gaitd/api/handlers/bindable_skills.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/binding_edit.hpp"

namespace gaitd::bindings {

namespace {

using gaitd_params::PadParams;

// Also sets the order of the rows in the reply. A button for which the current bindings have no
// answer is left out.
constexpr std::array<std::string_view, 5> kButtons{"a", "x", "lb", "rb", "dpad_down"};

// An unreadable file is shown and compared as the defaults; its fault is the
// write's to report.
PadParams file_bindings(const SharedState& shared) {
  auto params = gaitd_params::read_path(shared.params_path);
  return params ? std::move(*params) : PadParams::defaults();
}

// Without models the list is empty, and every non-empty skill name then counts as unknown.
std::vector<std::string> robot_bindable(const SharedState& shared) {
  const auto models = shared.models.load();
  return models ? bindable_skills(*models) : std::vector<std::string>{};
}

bool knows(const std::vector<std::string>& bindable, std::string_view skill) {
  return std::find(bindable.begin(), bindable.end(), skill) != bindable.end();
}

}  // namespace

json::Array pad_binding_rows(const PadParams& current, const PadParams& defaults,
                             const std::vector<std::string>& bindable) {
  json::Array rows;
  for (const std::string_view button : kButtons) {
    const auto skill = current.skill_for_button(button);
    if (!skill) continue;
    json::Object row{{"button", std::string(button)},
                     {"overridden", defaults.skill_for_button(button) != skill},
                     {"skill", std::string(*skill)}};
    // An empty skill name is a valid binding and gets no error. An unknown one is still listed, so
    // that the operator can see what the file asks for.
    if (!skill->empty() && !knows(bindable, *skill)) {
      row.insert_or_assign("error", fmt::format("this robot has no skill called {}", *skill));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

json::Value pad_bindings(const SharedState& shared) {
  return json::Object{{"bindings", pad_binding_rows(file_bindings(shared), PadParams::defaults(),
                                                    robot_bindable(shared))}};
}

IntentResult pad_bind(const SharedState& shared, const rpc::PadBindParams& params) {
  const PadParams defaults = PadParams::defaults();
  const auto default_skill = defaults.skill_for_button(params.button);
  if (!default_skill) {
    return IntentResult::no(fmt::format("no bindable button called {}; expected one of {}",
                                        params.button, PadParams::button_names_text()));
  }
  // Leaving the skill out goes back to the button's default, while an empty name that was given is
  // kept as it is.
  const std::string skill = params.skill ? *params.skill : std::string(*default_skill);

  const auto bindable = robot_bindable(shared);
  // The default is checked too, so going back to a default skill this robot lacks is refused.
  if (!skill.empty() && !knows(bindable, skill)) {
    const std::string offered =
        bindable.empty() ? std::string("none") : fmt::format("{}", fmt::join(bindable, ", "));
    return IntentResult::no(
        fmt::format("this robot has no skill called {} — it has {}", skill, offered));
  }

  // Asking for what is already bound succeeds without touching the file.
  if (file_bindings(shared).skill_for_button(params.button) == skill) {
    return IntentResult::yes_because(fmt::format("{} already runs {}", params.button, skill));
  }
  if (auto written = gaitd_params::edit::set_pad_binding(shared.params_path, params.button, skill);
      !written) {
    return IntentResult::no(written.error().text);
  }
  return IntentResult::yes();
}

}  // namespace gaitd::bindings
