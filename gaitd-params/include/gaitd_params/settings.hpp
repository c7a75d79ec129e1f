#pragma once
// The catalogue of every key of the parameter file that can be changed by
// name, and the reading of an operator's text for one of them.
//
// `edit::REGISTRY` is a constant table built at compile time: every thread may
// read it, nobody changes it. Reading a text changes nothing; a text that does
// not fit the key's kind is refused with a display text.
#include <records/node.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zorl/error.hpp"

namespace gaitd_params {

// What the value of a key is, in the file.
enum class SettingKind : std::uint8_t {
  Bool,
  OptionalBool,
  Unsigned,
  Real,
  OptionalReal,
  OptionalUnsigned,
  Choice,  // one of `Setting::choices`
  Text,
  OptionalPath,
  NumberList,  // an array of integers
  SkillTable,  // the [[policy.skill]] tables; not set by text
  Note,        // a table of its own, described by `Setting::note`; not set by text
};

// The result of reading an operator's text: a TOML value to write, or nothing
// when the key is to be removed from the file.
using SettingChange = std::optional<records::Node>;

struct Setting {
  std::string_view key;  // "section.field"
  SettingKind kind;
  std::string_view help;
  bool featured = false;
  std::span<const std::string_view> choices = {};  // Choice only, in order
  std::string_view note = {};                      // Note only

  std::string_view section() const { return key.substr(0, key.find('.')); }
  std::string_view field() const { return key.substr(key.find('.') + 1); }

  // `text` comes already trimmed. An empty text or "unset" removes an
  // optional key; for other kinds they are read like any other text.
  zorl::Result<SettingChange> read_text(std::string_view text) const;
};

namespace edit {

inline constexpr std::size_t REGISTRY_SIZE = 81;

// Sections in a fixed order of their own (not the record's), each section's
// rows contiguous and in the order the configure editor lists them.
extern const std::array<Setting, REGISTRY_SIZE> REGISTRY;

// The row whose key equals `key` byte for byte; section aliases are not keys.
const Setting* find_setting(std::string_view key);

}  // namespace edit
}  // namespace gaitd_params
