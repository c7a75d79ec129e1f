/*
 * Edits a parameter file while keeping its text as a document. open reads and checks the file,
 * stage collects changes by key in pending_, render shows the text they would give, and save
 * applies them to a fresh reading of the file and writes the result. Until save, document_ stays
 * as loaded and the changes live apart from it.
 */
#include "gaitd_params/edit.hpp"

#include <algorithm>

#include "document/text_trim.hpp"
#include "editor/strict_file.hpp"
#include "gaitd_params/file_text.hpp"
#include "gaitd_params/params_lock.hpp"
#include "gaitd_params/params_write.hpp"
#include "gaitd_params/serialize.hpp"

namespace gaitd_params::edit {
namespace {

struct KeyParts {
  std::string_view section;
  std::string_view field;
};

// Splits at the first dot, so `a.b.c` gives `a` and `b.c`. Without a dot the field is empty. The
// views point into `key`, which must outlive them.
KeyParts split_key(std::string_view key) {
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos) return {key, {}};
  return {key.substr(0, dot), key.substr(dot + 1)};
}

const records::Node* member(const records::Node& table, std::string_view name) {
  for (const records::Member& m : table.members) {
    if (m.key == name) return &m.value;
  }
  return nullptr;
}

}  // namespace

Editor::Editor(std::filesystem::path path, TomlDocument document)
    : path_(std::move(path)),
      document_(std::move(document)),
      defaults_(to_table(Params::defaults())) {}

zorl::Result<Editor> Editor::open(const std::filesystem::path& path) {
  // The daemon's own strict reading decides what can be edited.
  auto file = read_strict_file(path);
  if (!file) return zorl::fail(file.error());
  auto document = TomlDocument::parse(std::move(file->text));
  if (!document) return zorl::fail(path.string() + ": " + document.error().text);
  rename_alias_sections(*document);
  return Editor(path, std::move(*document));
}

// Null when the defaults lack the section or the field. The pointer goes into defaults_ and is
// good as long as that stays in place.
const records::Node* Editor::default_value(std::string_view key) const {
  const auto [section, field] = split_key(key);
  const records::Node* table = member(defaults_, section);
  return table ? member(*table, field) : nullptr;
}

// Strings come back without quotes, because stage compares this with plain typed text rather than
// TOML.
std::string Editor::default_text(std::string_view key) const {
  const records::Node* value = default_value(key);
  if (!value) return "unset";
  if (value->kind == records::Kind::string) return value->string;
  return toml_value_text(*value, FloatForm::fixed);
}

zorl::Result<void> Editor::stage(const Setting& setting, std::string_view text) {
  const std::string_view trimmed = trim(text);
  // Tables are never set by text: "unset" must not pass as their default and
  // wipe the skills or the calibration.
  const bool set_by_text =
      setting.kind != SettingKind::SkillTable && setting.kind != SettingKind::Note;
  // Text equal to the default is staged as the default instead of being read as a value.
  if (set_by_text && trimmed == default_text(setting.key)) {
    stage_default(setting);
    return {};
  }
  auto change = setting.read_text(trimmed);
  if (!change) return zorl::fail(change.error());
  // Staging a key again replaces its earlier change.
  pending_[std::string(setting.key)] = std::move(*change);
  return {};
}

std::string Editor::render() const {
  return rendered(nullptr);
}

// Works on a copy, so document_ is untouched. With a null `refusal`, a field the document refuses
// is left as it was; otherwise the first refusal is kept for the caller.
std::string Editor::rendered(std::optional<std::string>* refusal) const {
  TomlDocument document = document_;
  for (const auto& [key, change] : pending_) {
    const auto [section, field] = split_key(key);
    // An empty change means the field is taken out of the file.
    if (!change) {
      document.remove_field(section, field);
    } else if (auto set = document.set_field(section, field, *change);
               !set && refusal && !*refusal) {
      *refusal = set.error().text;
    }
  }
  return document.text();
}

zorl::Result<void> Editor::save() {
  // Taken before the file is read again, so the reading and the write that builds on it both come
  // after the lock.
  auto lock = lock_params(path_);
  if (!lock) return zorl::fail(lock.error());
  // Picks up what changed in the file since open, and the staged changes go on top. If the file
  // cannot be read or parsed now, the document already held is used.
  if (auto text = read_utf8_file(path_)) {
    if (auto current = TomlDocument::parse(std::move(*text))) {
      rename_alias_sections(*current);
      document_ = std::move(*current);
    }
  }
  std::optional<std::string> refusal;
  std::string text = rendered(&refusal);
  if (refusal) return zorl::fail(std::move(*refusal));
  // A failed write returns with pending_ intact, so the changes are still staged.
  if (auto written = write_validated(path_, text); !written) return written;
  // The written text becomes the new base, so render gives the same changes once pending_ is
  // cleared.
  if (auto written = TomlDocument::parse(std::move(text))) document_ = std::move(*written);
  for (const auto& [key, change] : pending_) {
    // Each key is listed once, however many saves touch it.
    if (std::find(saved_.begin(), saved_.end(), key) == saved_.end()) saved_.push_back(key);
  }
  pending_.clear();
  return {};
}

// Brings alias sections to the names that staged keys use. Both open and save call it after
// parsing, since a fresh reading may hold the alias again.
void rename_alias_sections(TomlDocument& document) {
  constexpr std::pair<std::string_view, std::string_view> aliases[] = {
      {"imu_head", "pad_imu_head_control"},
      {"detect", "zorl_detector"},
  };
  for (const auto& [alias, name] : aliases) {
    // An alias is renamed when its full name is not taken; if both are present, both stay as they
    // are.
    if (document.top_level(name) == TopLevel::absent &&
        document.top_level(alias) != TopLevel::absent)
      document.rename_top_level(alias, name);
  }
}

}  // namespace gaitd_params::edit
