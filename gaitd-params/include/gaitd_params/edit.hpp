#pragma once
// The parameter file opened for editing: operator texts are staged for
// catalogue keys and applied to the file's own text, so everything not staged
// (comments, blank lines, order, written forms) stays as the operator left it.
// A key set to its default is removed, so the file holds only what differs.
//
// The caller owns an editor; one thread uses it at a time. Opening takes no
// lock and writes nothing; failures come back as display texts. `save`
// blocks on file input, output and the writers' lock, which it waits for
// without a time limit: call it where blocking is allowed.
#include <records/node.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd_params/settings.hpp"
#include "gaitd_params/toml_document.hpp"
#include "zorl/error.hpp"

namespace gaitd_params::edit {

class Editor {
 public:
  // A missing file is an empty document. Fails with "cannot read {path}: …"
  // when the file cannot be read, and "{path}: …" when it does not read as
  // the parameter record (unknown keys included, no range checks) or as a
  // document. Alias sections come back under their first names.
  static zorl::Result<Editor> open(const std::filesystem::path& path);

  // The default value of "section.field" as an operator would type it;
  // "unset" for keys whose default is no value.
  std::string default_text(std::string_view key) const;
  // The default value itself; null for keys whose default is no value.
  const records::Node* default_value(std::string_view key) const;

  // Stages the operator's text for `setting`; a text equal to the default
  // becomes a removal. A text that does not read leaves the staged set as it
  // was and returns the reading's refusal.
  zorl::Result<void> stage(const Setting& setting, std::string_view text);
  // Stages the removal of `setting`'s key, back to its default, whether or
  // not the file sets it.
  void stage_default(const Setting& setting) {
    pending_[std::string(setting.key)] = SettingChange{};
  }

  // What is staged, by key in byte order; no value is a removal.
  const std::map<std::string, SettingChange>& pending() const { return pending_; }

  // The file's text with every staged entry applied; changes nothing. An
  // entry the document cannot take (see `TomlDocument::set_field`; only a
  // file another writer changed can refuse one) is left out.
  std::string render() const;

  // Under the writers' lock, reads the file again (so that what another
  // writer changed since survives; a file that no longer reads leaves the
  // document held), applies the staged entries and writes the result with
  // `write_validated`. An entry the re-read file cannot take fails the save
  // with its refusal, before anything is written. On failure everything
  // staged stays staged, so the save can be tried again; the lock's and the
  // write's texts come back unchanged.
  zorl::Result<void> save();

  // The keys earlier saves wrote, each once, in the order first saved.
  const std::vector<std::string>& saved() const { return saved_; }

  const std::filesystem::path& path() const { return path_; }

  // The file as read, alias sections renamed, for edits beyond single keys
  // (the skill table). `render` applies the staged entries on top of it.
  TomlDocument& document() { return document_; }
  const TomlDocument& document() const { return document_; }

 private:
  Editor(std::filesystem::path path, TomlDocument document);
  // The render; the first refusal of an entry goes to `refusal` when given.
  std::string rendered(std::optional<std::string>* refusal) const;

  std::filesystem::path path_;
  TomlDocument document_;
  records::Node defaults_;
  // Keys in byte order; no value means the key is removed.
  std::map<std::string, SettingChange> pending_;
  std::vector<std::string> saved_;
};

// Puts sections written under an alias ([imu_head], [detect]) under their
// first names, in place, unless the first name is present too.
void rename_alias_sections(TomlDocument& document);

}  // namespace gaitd_params::edit
