#include "gaitd/api/handlers/bindable_skills.hpp"

namespace gaitd {

std::vector<std::string> bindable_skills(const zorl_control::policy::ConfiguredModels& models) {
  std::vector<std::string> names;
  if (models.ground_pick) names.emplace_back("ground_pick");
  if (models.sitstand) names.emplace_back("sit_toggle");
  names.insert(names.end(), models.skills.begin(), models.skills.end());
  return names;
}

}  // namespace gaitd
