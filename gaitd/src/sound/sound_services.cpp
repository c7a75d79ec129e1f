/*
 * Reads the chorale piece from the environment, keeping an unset variable apart from an empty one.
 */
#include "gaitd/sound/sound_services.hpp"

#include <cstdlib>

namespace gaitd::sound {

std::optional<std::string> chorale_score_from_environment() {
  const char* text = std::getenv("ZORL_CHORALE_PIECE");
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace gaitd::sound
