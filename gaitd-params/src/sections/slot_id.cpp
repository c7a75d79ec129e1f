/*
 * Joins the names of all slots into one comma-separated text, built once and handed out as a view.
 */
#include "gaitd_params/slot_id.hpp"

#include <string>

namespace gaitd_params {

std::string_view SlotId::names_text() {
  // Static so that the returned view stays valid after the call; the first call builds it, and C++
  // makes that initialisation thread-safe.
  static const std::string text = [] {
    std::string joined;
    for (SlotId slot : all()) {
      if (!joined.empty()) joined += ", ";
      joined += slot.name();
    }
    return joined;
  }();
  return text;
}

}  // namespace gaitd_params
