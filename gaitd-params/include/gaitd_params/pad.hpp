#pragma once
// [pad]: which skill each of the five bindable gamepad buttons starts. Any text
// is accepted; what it names is decided when the button is used.
#include <optional>
#include <string>
#include <string_view>

namespace gaitd_params {

struct PadParams {
  std::string a = "ground_pick";
  std::string x = "roulade";
  std::string lb = "kick_left";
  std::string rb = "kick_right";
  std::string dpad_down = "sit_toggle";

  static PadParams defaults() { return PadParams{}; }

  // The text bound to `button` ("a", "x", "lb", "rb" or "dpad_down", exactly),
  // borrowed from this record; none for any other name.
  std::optional<std::string_view> skill_for_button(std::string_view button) const;
  // "a, x, lb, rb, dpad_down".
  static std::string button_names_text();

  bool operator==(const PadParams&) const = default;
};

}  // namespace gaitd_params
