/*
 * Keeps a small JSON record beside a downloaded installer and uses it to verify the file again
 * before a start. write_prepared_record stores the name, digest and signature;
 * read_prepared_record resolves the installer's path, requires it to lie directly in the updates
 * folder, loads the record and repeats the whole verification. The record is not signed itself, so
 * the outcome rests on the signature it carries and the public key passed in.
 */
#include "corvane/update/prepared_record.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "corvane/json_member.hpp"
#include "corvane/json_text.hpp"
#include "corvane/update/installer_files.hpp"
#include "corvane/update/record_file.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {
namespace {

// Gives nothing if the text is not accepted as an object or one of the three members cannot be had
// as a string. Other members are not looked at.
std::optional<PreparedUpdate> prepared_from_text(std::string_view text) {
  const auto read = json_object_without_repeats(text);
  if (!read) return std::nullopt;
  const auto& value = *read;
  PreparedUpdate record;
  // Each pair is copied, but it holds a pointer, so the assignment reaches the record.
  for (auto [key, field] : {std::pair{"name", &record.name}, std::pair{"sha256", &record.sha256},
                            std::pair{"signature", &record.signature}}) {
    auto text = string_member(value, key);
    if (!text) return std::nullopt;
    *field = std::move(*text);
  }
  return record;
}

}  // namespace

// setup.exe gives setup.prepared.json. Writer and reader both take the path from here, so they
// meet at the same file.
std::filesystem::path prepared_record_path(const std::filesystem::path& installer) {
  auto record = installer;
  record.replace_extension("prepared.json");
  return record;
}

Result<void> write_prepared_record(const std::filesystem::path& record_path,
                                   const PreparedUpdate& record) {
  return write_record(record_path, nlohmann::ordered_json{{"name", record.name},
                                                          {"sha256", record.sha256},
                                                          {"signature", record.signature}});
}

Result<PreparedInstaller> read_prepared_record(const platform::KnownFolders& folders,
                                               const std::filesystem::path& installer,
                                               std::string_view public_key) {
  const auto dir = updates_dir(folders);
  if (!dir) return std::unexpected(dir.error());
  std::error_code error;
  // Resolved like the installer below, so the comparison of the two also holds when the updates
  // folder is reached through a link.
  const auto folder = std::filesystem::canonical(*dir, error);
  if (error) return corvane::fail(updates_dir_unresolved);
  // From here on the resolved file is the one examined (and later started),
  // so a link at the name cannot swap it for another.
  const auto file = std::filesystem::canonical(installer, error);
  if (error) return corvane::fail(installer_missing);
  // The parent must equal the folder, so a file in a subfolder is refused too.
  if (!file.has_parent_path() || file.parent_path() != folder)
    return corvane::fail(installer_path_invalid);
  if (file.extension() != ".exe") return corvane::fail(installer_path_invalid);
  const auto text = read_whole_file(prepared_record_path(file));
  if (!text) return corvane::fail(installer_not_verified);
  auto record = prepared_from_text(*text);
  if (!record) return corvane::fail(record_invalid);
  // Taken from the resolved path: a link to another installer in the folder is judged by that
  // installer's name and record.
  const auto name = file.filename().string();
  if (!utf8::valid(name) || name != record->name) return corvane::fail(record_mismatch);
  // Returns the bytes that passed, so the caller can start them without reading the file again.
  auto verified = verify_installer(file, record->sha256, record->signature, public_key);
  if (!verified) return std::unexpected(verified.error());
  return PreparedInstaller{file, std::move(*record), std::move(*verified)};
}

}  // namespace corvane::update
