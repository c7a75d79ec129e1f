/*
 * Finds the slicer program to run. detect_slicer prefers the choice stored in the data folder's
 * config and otherwise searches the install roots named by environment variables, looking one
 * level deep for vendor folders. Whatever the source, a path is returned only after usable_slicer
 * has accepted it. Failures along the way, such as an unreadable config or folder, count as "not
 * found here" and let the search go on.
 */
#include "corvane/printer3d/slicer.hpp"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "corvane/printer3d/task_store.hpp"
#include "corvane/utf8.hpp"

namespace corvane::printer3d {
namespace {

// Order is preference: within one folder the console program is tried before the windowed one.
constexpr std::array<const char*, 2> slicer_names = {"AnycubicSlicerNext-console.exe",
                                                     "AnycubicSlicerNext.exe"};
constexpr std::array<const char*, 3> install_roots = {"ProgramFiles", "ProgramFiles(x86)",
                                                      "LOCALAPPDATA"};

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through and the result
// does not depend on the locale.
std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

std::optional<std::filesystem::path> stored_choice(const platform::KnownFolders* folders) {
  if (!folders) return std::nullopt;
  const auto root = data_dir(*folders);
  if (!root) return std::nullopt;
  const auto config = read_json_file(*root / slicer_config_file);
  if (!config || !config->is_object()) return std::nullopt;
  const auto slicer = config->find("slicer");
  if (slicer == config->end() || !slicer->is_string()) return std::nullopt;
  std::filesystem::path path = slicer->get<std::string>();
  // The stored path is tested again on each use, since the program may have been moved or removed
  // after it was chosen.
  if (!usable_slicer(path)) return std::nullopt;
  return path;
}

// A read of a folder's listing that fails is tried this often in a row
// before the listing ends: a passing failure costs only the entry it hit.
constexpr int listing_tries = 4;

// The names in `folder`, in the order the file system lists them; none when
// it cannot be listed.
std::vector<std::string> entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (!listing) return names;
  for (int failures = 0; failures < listing_tries;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Without this reset an old error would make the end look like a failure.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (!entry && errno == 0) break;
    if (!entry) {
      // Three failures in a row are retried and the fourth ends the loop, with the names gathered
      // so far still returned.
      ++failures;
      continue;
    }
    failures = 0;
    const std::string_view name = entry->d_name;
    // The entry's memory may be reused by the next readdir, so the name is copied into the list
    // now.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return names;
}

std::optional<std::filesystem::path> search_folder(const std::filesystem::path& folder) {
  for (const auto& name : entry_names(folder)) {
    const auto entry = folder / name;
    // The repaired text serves only for this comparison; the candidate path is built from the name
    // as listed.
    if (!ascii_lower(path_text(entry.filename())).starts_with("anycubic")) continue;
    for (const char* slicer : slicer_names)
      if (auto candidate = entry / slicer; usable_slicer(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return value;
}

bool is_slicer_program(const std::filesystem::path& path) {
  const auto name = path.filename().string();
  // Checked on the raw name, before any repair could hide invalid bytes.
  if (!utf8::valid(name)) return false;
  const auto lowered = ascii_lower(name);
  const bool named = std::ranges::any_of(
      slicer_names, [&](const char* accepted) { return lowered == ascii_lower(accepted); });
  // Case is ignored, so ANYCUBICSLICERNEXT.EXE matches, but the whole name must: a trailing ".bak"
  // is refused, as is a folder of the right name.
  return named && regular_file(path);
}

std::string path_text(const std::filesystem::path& path) {
  return utf8::repair(path.string());
}

bool usable_slicer(const std::filesystem::path& path) {
  return is_slicer_program(path) && !path_text(path).contains(';');
}

std::optional<std::filesystem::path> detect_slicer(const platform::KnownFolders* folders,
                                                   const Environment& environment) {
  if (auto stored = stored_choice(folders)) return stored;
  // Each root is searched itself and then in its "Programs" subfolder before the next variable is
  // tried; the first hit wins.
  for (const char* variable : install_roots) {
    const auto root = environment(variable);
    if (!root) continue;
    for (const auto& folder :
         {std::filesystem::path(*root), std::filesystem::path(*root) / "Programs"})
      if (auto found = search_folder(folder)) return found;
  }
  return std::nullopt;
}

}  // namespace corvane::printer3d
