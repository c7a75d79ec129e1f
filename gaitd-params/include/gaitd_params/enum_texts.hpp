/*
 * Converts between enumerators and texts through one table per enumeration, so both directions
 * agree. to_text indexes the table by the enumerator's value; from_text searches it and casts the
 * index back, which relies on enumerators counting up from 0 without gaps.
 */
#pragma once
// The text forms of the parameter file's choice values: each enumeration is
// written and read as exactly these texts, in declared order.
#include <array>
#include <optional>
#include <string_view>

#include "gaitd_params/bus.hpp"
#include "gaitd_params/media.hpp"
#include "gaitd_params/policy.hpp"

namespace gaitd_params {

// Declared without a body, so an enumeration that has no table fails to compile.
template <class E>
struct EnumTexts;

template <>
struct EnumTexts<BusProtocol> {
  static constexpr std::string_view type_name = "enum BusProtocol";
  static constexpr std::array<std::string_view, 2> texts{"dynamixel", "feetech"};
};
template <>
struct EnumTexts<Mode> {
  static constexpr std::string_view type_name = "enum Mode";
  static constexpr std::array<std::string_view, 2> texts{"walk", "roller"};
};
template <>
struct EnumTexts<MediaSource> {
  static constexpr std::string_view type_name = "enum MediaSource";
  static constexpr std::array<std::string_view, 2> texts{"camera", "test"};
};
template <>
struct EnumTexts<Quality> {
  static constexpr std::string_view type_name = "enum Quality";
  // Quality::q720p15 has value 2 and so pairs with "720p15"; reordering only one of the two lists
  // would change what a written text means.
  static constexpr std::array<std::string_view, 4> texts{"1080p30", "720p30", "720p15", "360p30"};
};
template <>
struct EnumTexts<CongestionControl> {
  static constexpr std::string_view type_name = "enum CongestionControl";
  static constexpr std::array<std::string_view, 3> texts{"disabled", "homegrown", "gcc"};
};

template <class E>
constexpr std::string_view to_text(E value) {
  // The index is not checked, so `value` must be a declared enumerator with an entry in the table.
  return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

// Exact match only: no case folding, no trimming.
template <class E>
constexpr std::optional<E> from_text(std::string_view text) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  // An empty text ends here too, as no table holds one.
  return std::nullopt;
}

}  // namespace gaitd_params
