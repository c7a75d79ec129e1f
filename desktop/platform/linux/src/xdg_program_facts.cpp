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

std::vector<std::string> command_words(const std::string& command_line) {
  gchar** words = nullptr;
  std::vector<std::string> found;
  if (g_shell_parse_argv(command_line.c_str(), nullptr, &words, nullptr) && words)
    for (gchar** word = words; *word; ++word) found.emplace_back(*word);
  g_strfreev(words);
  return found;
}

bool field_code(std::string_view word) {
  constexpr std::string_view codes = "fFuUdDnNickvm";
  return word.size() == 2 && word.front() == '%' && codes.find(word.back()) != codes.npos;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// "org.xfce.mousepad.desktop" stands for the program "mousepad", and so
// does "mousepad.desktop".
bool id_names_program(std::string_view id, const fs::path& program) {
  std::string_view stem = id.substr(0, id.rfind(".desktop"));
  if (const auto dot = stem.rfind('.'); dot != stem.npos) stem.remove_prefix(dot + 1);
  return ascii_lower(stem) == ascii_lower(program.filename().string());
}

// How well a launching entry stands for the program, best first: the
// program's own entry by its id, an entry that starts it plainly, then
// hidden ones and those that start it for one purpose (extra arguments).
enum class Standing { own_entry, plain_entry, other_entry };

std::optional<Standing> standing(GKeyFile* file, std::string_view id, const fs::path& program) {
  if (entry_string(file, "Type") != "Application") return std::nullopt;
  if (g_key_file_get_boolean(file, entry_group, "Hidden", nullptr)) return std::nullopt;
  const auto exec = entry_string(file, "Exec");
  const auto words = exec ? command_words(*exec) : std::vector<std::string>{};
  const bool exec_names = !words.empty() && names_program(words.front(), program);
  const auto try_exec = entry_string(file, "TryExec");
  if (!exec_names && !(try_exec && names_program(*try_exec, program))) return std::nullopt;
  const bool plain = exec_names && std::all_of(words.begin() + 1, words.end(), field_code);
  if (!plain || g_key_file_get_boolean(file, entry_group, "NoDisplay", nullptr))
    return Standing::other_entry;
  return id_names_program(id, program) ? Standing::own_entry : Standing::plain_entry;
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

// The entry that stands best for the program; of equal ones the first in
// the folders' order.
KeyFile main_entry(const std::string& program) {
  if (!on_local_file_system(program)) return nullptr;
  std::set<std::string> seen;
  KeyFile best;
  Standing best_standing = Standing::other_entry;
  for (const auto& data : data_folders()) {
    for (const auto& [id, path] : entries_in(data / "applications")) {
      // A link may lead off the local file systems.
      if (!seen.insert(id).second || !on_local_file_system(path)) continue;
      KeyFile file(g_key_file_new());
      if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                     nullptr))
        continue;
      const auto found = standing(file.get(), id, program);
      if (!found || (best && *found >= best_standing)) continue;
      if (*found == Standing::own_entry) return file;
      best = std::move(file);
      best_standing = *found;
    }
  }
  return best;
}

// The languages whose names are read, most fitting first, as desktop
// entries name them: ll_CC@mod, ll_CC, ll@mod, ll; none for C and POSIX.
std::vector<std::string> name_languages() {
  const std::string locale = ui_language();
  std::vector<std::string> languages;
  if (locale.empty() || locale == "C" || locale == "POSIX") return languages;
  const auto at = locale.find('@');
  const std::string modifier = at == std::string::npos ? "" : locale.substr(at);
  const std::string country_language = locale.substr(0, at);
  const std::string language = country_language.substr(0, country_language.find('_'));
  for (const auto& candidate :
       {country_language + modifier, country_language, language + modifier, language})
    if (!candidate.empty() && candidate.front() != '@' &&
        std::ranges::find(languages, candidate) == languages.end())
      languages.push_back(candidate);
  return languages;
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
  const auto file = main_entry(program);
  if (!file) return descriptions;
  for (const auto& language : name_languages())
    if (auto text = entry_string(file.get(), ("Name[" + language + "]").c_str()))
      descriptions.push_back({language, std::move(*text)});
  if (auto text = entry_string(file.get(), "Name")) descriptions.push_back({"", std::move(*text)});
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
  const auto file = main_entry(program);
  if (!file) return std::nullopt;
  const auto icon = entry_string(file.get(), "Icon");
  if (!icon || icon->empty()) return std::nullopt;
  if (icon->front() == '/') return file_icon(*icon);
  if (icon->find('/') != std::string::npos) return std::nullopt;
  return theme_icon(*icon);
}

}  // namespace corvane::platform::linux_desktop
