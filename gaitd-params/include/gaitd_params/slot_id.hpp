#pragma once
// The seven policy slots, each named exactly like its key in the policy
// section. A slot is written in texts and messages as its name. Plain value;
// any thread.
#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gaitd_params {

class SlotId {
 public:
  // Slot order: the order of the keys, of listings and of `names_text`.
  enum Value : std::uint8_t { walk, stand, sitstand, ground_pick, kick_left, kick_right, roulade };
  static constexpr std::size_t count = 7;

  constexpr SlotId(Value value) : value_(value) {}
  // For switches; no implicit conversion, so that a slot is never written as
  // a number by mistake.
  constexpr Value value() const { return value_; }
  constexpr bool operator==(const SlotId&) const = default;

  constexpr std::size_t index() const { return value_; }
  constexpr std::string_view name() const { return names_[value_]; }

  // Exact match, letter case included.
  static constexpr std::optional<SlotId> from_name(std::string_view text) {
    for (std::size_t i = 0; i < count; ++i) {
      if (names_[i] == text) return SlotId(static_cast<Value>(i));
    }
    return std::nullopt;
  }
  // "walk, stand, sitstand, ground_pick, kick_left, kick_right, roulade"
  static std::string_view names_text();
  static constexpr std::array<SlotId, count> all() {
    return {walk, stand, sitstand, ground_pick, kick_left, kick_right, roulade};
  }

 private:
  static constexpr std::array<std::string_view, count> names_{
      "walk", "stand", "sitstand", "ground_pick", "kick_left", "kick_right", "roulade"};
  Value value_;
};

}  // namespace gaitd_params

// fmt and the log fields write a slot as its name.
template <>
struct fmt::formatter<gaitd_params::SlotId> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(gaitd_params::SlotId slot, Context& context) const {
    return fmt::formatter<std::string_view>::format(slot.name(), context);
  }
};
