/*
 * Builds the "section.key" names, such as "control.hz", by walking SECTIONS and each section's
 * field list, once on the first call.
 */
#include "gaitd_params/known_keys.hpp"

#include "sections/section_fields.hpp"

namespace gaitd_params {
namespace {

std::vector<std::string> collect_known_keys() {
  std::vector<std::string> keys;
  std::apply(
      [&](const auto&... defs) {
        // The section type is taken from the member pointer inside decltype, so no Params is
        // constructed.
        auto add = [&](const auto& def) {
          using Section = std::remove_cvref_t<decltype(Params{}.*def.member)>;
          for (std::string_view field : field_names<Section>()) {
            keys.push_back(std::string(def.name) + "." + std::string(field));
          }
        };
        (add(defs), ...);
      },
      SECTIONS);
  return keys;
}

}  // namespace

const std::vector<std::string>& known_keys() {
  static const std::vector<std::string> keys = collect_known_keys();
  return keys;
}

}  // namespace gaitd_params
