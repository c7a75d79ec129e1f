/*
 * Matches the word none in any ASCII letter case, such as "None"; empty text or added spaces do
 * not match.
 */
#include "gaitd_params/none_value.hpp"

namespace gaitd_params {

bool is_none_value(std::string_view text) {
  constexpr std::string_view none = "none";
  if (text.size() != none.size()) return false;
  for (std::size_t i = 0; i < none.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != none[i]) return false;
  }
  return true;
}

}  // namespace gaitd_params
