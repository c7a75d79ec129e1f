#include "corvane/computer/windows.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace corvane::computer {
namespace {

// File names of programs that are never operated: terminals, shells,
// script hosts, consoles and the system's own privilege, settings and task
// tools. The first block is the Windows set; the second their Linux kin.
constexpr std::array denied_names = {
    "wt.exe", "cmd.exe", "wsl.exe", "mmc.exe", "pwsh.exe", "bash.exe", "node.exe", "codex.exe",
    "kitty.exe", "putty.exe", "mintty.exe", "xshell.exe", "python.exe", "chatgpt.exe",
    "conhost.exe", "wezterm.exe", "pythonw.exe", "consent.exe", "logonui.exe", "taskmgr.exe",
    "regedit.exe", "corvane.exe", "winlogon.exe", "rundll32.exe", "explorer.exe", "alacritty.exe",
    "securecrt.exe", "mobaxterm.exe", "powershell.exe", "wezterm-gui.exe", "powershell_ise.exe",
    "systemsettings.exe", "windowsterminal.exe", "credentialuibroker.exe",
    "applicationframehost.exe",
    // terminal emulators
    "xterm", "uxterm", "gnome-terminal", "gnome-terminal-server", "kgx", "ptyxis", "konsole",
    "yakuake", "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "terminator", "tilix",
    "guake", "tilda", "sakura", "terminology", "kitty", "alacritty", "wezterm", "wezterm-gui",
    "foot", "st", "urxvt", "rxvt", "eterm", "cool-retro-term", "x-terminal-emulator",
    // shells
    "sh", "bash", "dash", "zsh", "fish", "ksh", "mksh", "csh", "tcsh", "pwsh", "nu",
    // script interpreters
    "python", "python2", "python3", "python3.9", "python3.10", "python3.11", "python3.12",
    "python3.13", "perl", "ruby", "node", "nodejs", "lua", "php", "tclsh", "wish", "osascript",
    // privilege, settings and task tools, and the program itself
    "sudo", "su", "pkexec", "gksu", "kdesu", "polkit-gnome-authentication-agent-1",
    "polkit-kde-authentication-agent-1", "lxpolkit", "gcr-prompter", "ssh-askpass",
    "gnome-control-center", "systemsettings", "xfce4-settings-manager", "dconf-editor",
    "gnome-system-monitor", "plasma-systemmonitor", "ksysguard", "xfce4-taskmanager", "lxtask",
    "htop", "top", "corvane"};

constexpr std::array excluded_classes = {"Progman", "WorkerW", "CASCADIA_HOSTING_WINDOW_CLASS",
                                         "ConsoleWindowClass"};

std::string_view file_name(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::string app_id_of(std::string_view image_path) {
  std::string id(image_path);
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return id;
}

std::string app_name(std::string_view app_id) {
  std::string_view trimmed = app_id;
  if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
    trimmed.remove_suffix(1);
  const std::string_view name = file_name(trimmed);
  return name.empty() ? std::string("应用") : std::string(name);
}

Result<std::vector<RunningApp>> running_apps(platform::ComputerDesktop& desktop) {
  auto windows = native::visible_app_windows(desktop);
  if (!windows) return std::unexpected(windows.error());
  std::vector<RunningApp> apps;
  std::unordered_set<std::string> taken;
  for (auto& window : *windows)
    if (taken.insert(window.app_id).second)
      apps.push_back({window.app_id, app_name(window.app_id), window.image_path});
  std::ranges::stable_sort(apps, {}, &RunningApp::name);
  return apps;
}

namespace native {

bool input_desktop_is_default(platform::ComputerDesktop& desktop) {
  if (desktop.own_process_elevated()) return false;
  const auto name = desktop.input_desktop_name();
  return name && app_id_of(*name) == "default";
}

bool denied_process(std::string_view app_id, std::string_view own_path) {
  if (app_id_of(app_id) == app_id_of(own_path)) return true;
  const std::string name = app_id_of(file_name(app_id));
  return std::ranges::find(denied_names, name) != denied_names.end();
}

std::optional<WindowEntry> read_window(platform::ComputerDesktop& desktop,
                                       platform::NativeWindow window) {
  const auto facts = desktop.window_facts(window);
  if (!facts || !facts->visible || facts->minimized) return std::nullopt;
  if (std::ranges::find(excluded_classes, facts->class_name) != excluded_classes.end())
    return std::nullopt;
  if (!facts->pid || *facts->pid == 0 || *facts->pid == desktop.own_process_id())
    return std::nullopt;
  if (desktop.process_access(*facts->pid) != platform::ProcessAccess::ordinary) return std::nullopt;
  auto image_path = desktop.image_path(*facts->pid);
  if (!image_path) return std::nullopt;
  const auto own_path = desktop.own_executable_path();
  if (!own_path) return std::nullopt;
  std::string app_id = app_id_of(*image_path);
  if (denied_process(app_id, *own_path)) return std::nullopt;
  if (!facts->rect) return std::nullopt;
  const auto& rect = *facts->rect;
  // Wide arithmetic: a rectangle from the window system may span the whole range.
  if (std::int64_t{rect.right} - rect.left < min_window_side ||
      std::int64_t{rect.bottom} - rect.top < min_window_side)
    return std::nullopt;
  return WindowEntry{std::move(app_id), std::move(*image_path), window, rect, *facts->pid};
}

Result<std::vector<WindowEntry>> visible_app_windows(platform::ComputerDesktop& desktop) {
  if (!input_desktop_is_default(desktop)) return corvane::fail(desktop_unavailable);
  std::vector<WindowEntry> entries;
  // A window system that cannot be asked has no candidates to offer.
  const auto windows = desktop.top_level_windows();
  if (!windows) return entries;
  for (const auto window : *windows)
    if (auto entry = read_window(desktop, window)) entries.push_back(std::move(*entry));
  return entries;
}

}  // namespace native
}  // namespace corvane::computer
