/*
 * Turns a sound class into text; anything but Noise reads "Voice".
 */
#include "gaitd/loop/sound/pet_detector.hpp"

namespace gaitd::pet_detect {

std::string_view sound_class_name(SoundClass sound) {
  return sound == SoundClass::Noise ? "Noise" : "Voice";
}

}  // namespace gaitd::pet_detect
