#include "xdg_program_facts.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "corvane/platform/linux/pixbuf_images.hpp"

namespace corvane::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* entry_group = "Desktop Entry";
// Larger pictures are not decoded: no catalogue shows an icon of that size.
constexpr int max_decoded_side = 256;

// statfs f_type values (linux/magic.h and the file systems' own sources).
constexpr std::array<std::uint64_t, 14> remote_types = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x564C,      // NCP
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x20030528,  // OrangeFS
    0x65735546,  // FUSE: sshfs and local alike
};

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::string> split(const std::string& list, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(separator, start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The XDG data folders in their order of precedence; relative ones are ignored.
std::vector<fs::path> data_folders() {
  std::vector<fs::path> folders;
  std::string home_data = environment("XDG_DATA_HOME");
  if (home_data.empty() && !environment("HOME").empty())
    home_data = environment("HOME") + "/.local/share";
  std::string system_data = environment("XDG_DATA_DIRS");
  if (system_data.empty()) system_data = "/usr/local/share/:/usr/share/";
  for (const auto& folder : split(home_data + ":" + system_data, ':'))
    if (fs::path(folder).is_absolute() && on_local_file_system(folder))
      folders.emplace_back(folder);
  return folders;
}

std::optional<std::string> entry_string(GKeyFile* file, const char* key) {
  char* value = g_key_file_get_string(file, entry_group, key, nullptr);
  if (!value) return std::nullopt;
  std::string text = value;
  g_free(value);
  return text;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// A command word names the program when it is the same file, given as an
// absolute path or found on PATH.
bool names_program(const std::string& command, const fs::path& program) {
  if (command.empty()) return false;
  if (command.front() == '/') return same_file(command, program);
  if (command.find('/') != std::string::npos) return false;
  for (const auto& folder : split(environment("PATH"), ':'))
    if (fs::path(folder).is_absolute() && same_file(fs::path(folder) / command, program))
      return true;
  return false;
}

std::string first_word(const std::string& command_line) {
  gchar** words = nullptr;
  std::string word;
  if (g_shell_parse_argv(command_line.c_str(), nullptr, &words, nullptr) && words && words[0])
    word = words[0];
  g_strfreev(words);
  return word;
}

bool launches(GKeyFile* file, const fs::path& program) {
  if (entry_string(file, "Type") != "Application") return false;
  if (g_key_file_get_boolean(file, entry_group, "Hidden", nullptr)) return false;
  if (const auto try_exec = entry_string(file, "TryExec");
      try_exec && names_program(*try_exec, program))
    return true;
  const auto exec = entry_string(file, "Exec");
  return exec && names_program(first_word(*exec), program);
}

// The desktop entries of one applications folder, by entry id ("sub/a.desktop" is "sub-a.desktop").
std::vector<std::pair<std::string, fs::path>> entries_in(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code unreadable;  // a link that leads nowhere is passed over
    if (it->path().extension() != ".desktop" || !it->is_regular_file(unreadable)) continue;
    std::string id = it->path().lexically_relative(folder).string();
    std::ranges::replace(id, '/', '-');
    entries.emplace_back(std::move(id), it->path());
  }
  std::ranges::sort(entries);
  return entries;
}

KeyFile launching_entry(const std::string& program) {
  if (!on_local_file_system(program)) return nullptr;
  std::set<std::string> seen;
  for (const auto& data : data_folders()) {
    for (const auto& [id, path] : entries_in(data / "applications")) {
      // A link may lead off the local file systems.
      if (!seen.insert(id).second || !on_local_file_system(path)) continue;
      KeyFile file(g_key_file_new());
      if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                     nullptr))
        continue;
      if (launches(file.get(), program)) return file;
    }
  }
  return nullptr;
}

std::optional<ProgramIcon> icon_of(GdkPixbuf* loaded) {
  if (!loaded) return std::nullopt;
  auto icon = pixbuf_image(loaded);
  g_object_unref(loaded);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

std::optional<ProgramIcon> file_icon(const std::string& path) {
  if (!on_local_file_system(path)) return std::nullopt;
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width > max_decoded_side ||
      height > max_decoded_side)
    return std::nullopt;
  return icon_of(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
}

// The icon theme over the local data folders, as GTK would search them.
std::optional<ProgramIcon> theme_icon(const std::string& name) {
  std::vector<std::string> search;
  const auto folders = data_folders();
  if (!folders.empty()) search.push_back((folders.front() / "icons").string());
  if (const auto home = environment("HOME"); !home.empty() && on_local_file_system(home))
    search.push_back(home + "/.icons");
  for (std::size_t i = 1; i < folders.size(); ++i)
    search.push_back((folders[i] / "icons").string());
  for (std::size_t i = 1; i < folders.size(); ++i)
    search.push_back((folders[i] / "pixmaps").string());
  std::vector<const gchar*> paths;
  for (const auto& path : search) paths.push_back(path.c_str());

  std::unique_ptr<GtkIconTheme, ObjectUnref> theme(gtk_icon_theme_new());
  gtk_icon_theme_set_search_path(theme.get(), paths.data(), static_cast<gint>(paths.size()));
  std::unique_ptr<GtkIconInfo, ObjectUnref> info(gtk_icon_theme_lookup_icon(
      theme.get(), name.c_str(), theme_icon_size, GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info) return std::nullopt;
  if (const char* file = gtk_icon_info_get_filename(info.get());
      file && !on_local_file_system(file))
    return std::nullopt;
  return icon_of(gtk_icon_info_load_icon(info.get(), nullptr));
}

}  // namespace

bool remote_file_system_type(std::uint64_t type) {
  return std::ranges::find(remote_types, type) != remote_types.end();
}

bool on_local_file_system(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct statfs facts {};
  if (statfs(path.c_str(), &facts) != 0) return false;
  return !remote_file_system_type(static_cast<std::uint64_t>(facts.f_type));
}

std::vector<ProgramDescription> program_descriptions(const std::string& program) {
  std::vector<ProgramDescription> descriptions;
  const auto file = launching_entry(program);
  if (!file) return descriptions;
  gsize count = 0;
  gchar** keys = g_key_file_get_keys(file.get(), entry_group, &count, nullptr);
  for (gsize i = 0; keys && i < count; ++i) {
    const std::string_view key = keys[i];
    std::string language;
    if (key.starts_with("Name[") && key.ends_with("]") && key.size() > 6)
      language = key.substr(5, key.size() - 6);
    else if (key != "Name")
      continue;
    if (auto text = entry_string(file.get(), keys[i]))
      descriptions.push_back({std::move(language), std::move(*text)});
  }
  g_strfreev(keys);
  return descriptions;
}

std::string ui_language() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (locale = environment(name); !locale.empty()) break;
  // "zh_CN.UTF-8" is "zh_CN"; "sr_RS.UTF-8@latin" is "sr_RS@latin", as entries name them.
  const auto codeset = locale.find('.');
  if (codeset == std::string::npos) return locale;
  const auto modifier = locale.find('@', codeset);
  return locale.substr(0, codeset) + (modifier == std::string::npos ? "" : locale.substr(modifier));
}

std::optional<ProgramIcon> program_icon(const std::string& program) {
  const auto file = launching_entry(program);
  if (!file) return std::nullopt;
  const auto icon = entry_string(file.get(), "Icon");
  if (!icon || icon->empty()) return std::nullopt;
  if (icon->front() == '/') return file_icon(*icon);
  if (icon->find('/') != std::string::npos) return std::nullopt;
  return theme_icon(*icon);
}

}  // namespace corvane::platform::linux_desktop
