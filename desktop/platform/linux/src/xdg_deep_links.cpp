/*
 * Makes a program the user's default handler for a URL scheme by writing two files: a desktop
 * entry that starts it, and the line in mimeapps.list that points the scheme at that entry. Both
 * go through the same write-aside-and-rename step, so a reader meets the old content or the new,
 * not half of it.
 */
#include "corvane/platform/linux/xdg_deep_links.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "corvane/platform/linux/xdg_folders.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// A desktop entry's Exec argument: quoted, with the characters the
// desktop-entry format reserves inside quotes escaped, and "%" doubled so it
// is not a field code.
std::string exec_argument(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Two levels of escaping meet here: the entry's string value turns two backslashes into one,
    // and the quoting rule then uses that one. A `$` is therefore written as `\\$`, read as `\$`,
    // and reaches the program as `$`.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

Result<void> replace_file(const std::filesystem::path& target, const std::string& content) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) return corvane::fail(error.message());
  const auto temporary = target.string() + ".part";
  // The temporary lies beside the target because rename cannot cross file systems. O_TRUNC empties
  // one left by an earlier run, and a symbolic link under that name makes the open fail.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return corvane::fail(std::strerror(errno));
  // The data is flushed before the rename, so that the new name does not reach the disk ahead of
  // its content.
  const bool written = ::write(fd, content.data(), content.size()) == ssize_t(content.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string text = std::strerror(errno);
    unlink(temporary.c_str());
    return corvane::fail(text);
  }
  return {};
}

// mimeapps.list with `key` set to `value` in [Default Applications].
std::string with_default(const std::string& original, const std::string& key, const std::string& value) {
  std::istringstream in(original);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string entry = key + "=" + value;
  bool in_section = false, done = false;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    if (lines[i].starts_with('[')) {
      if (in_section) {
        // The next header ends the section without the key, so the entry goes just before it. The
        // insertion invalidates iterators and shifts the lines, but `done` ends the loop.
        lines.insert(lines.begin() + std::ptrdiff_t(i), entry);
        done = true;
      }
      in_section = lines[i] == "[Default Applications]";
    } else if (in_section && lines[i].starts_with(key + "=")) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    // Still inside the section at the end of the file means it came last, and the entry is simply
    // appended. An empty list gets both the header and the entry.
    if (!in_section) lines.push_back("[Default Applications]");
    lines.push_back(entry);
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace

Result<void> XdgDeepLinks::register_scheme(const std::string& scheme, const std::filesystem::path& program) {
  const auto data = xdg_base("XDG_DATA_HOME", ".local/share");
  const auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!data) return std::unexpected(data.error());
  if (!config) return std::unexpected(config.error());
  const std::string entry_name = app_id_ + ".desktop";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + display_name_ +
                            "\nExec=" + exec_argument(program.string()) + " %u\nNoDisplay=true\n"
                            "MimeType=x-scheme-handler/" + scheme + ";\n";
  // The entry comes first: if it cannot be written, the list is left untouched and does not name a
  // missing entry.
  if (auto written = replace_file(*data / "applications" / entry_name, entry); !written) return written;
  std::ifstream current(*config / "mimeapps.list");
  const std::string original{std::istreambuf_iterator<char>(current), {}};
  return replace_file(*config / "mimeapps.list", with_default(original, "x-scheme-handler/" + scheme, entry_name));
}

}  // namespace corvane::platform::linux_desktop
