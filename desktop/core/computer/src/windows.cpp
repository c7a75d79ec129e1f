#include "corvane/computer/windows.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace corvane::computer {
namespace {

// File names of programs that are never operated: terminals, shells,
// script hosts, consoles and the system's own privilege, settings and task
// tools, the desktop shell and the program itself.
constexpr std::array denied_names = {"wt.exe",
                                     "cmd.exe",
                                     "wsl.exe",
                                     "mmc.exe",
                                     "pwsh.exe",
                                     "bash.exe",
                                     "node.exe",
                                     "codex.exe",
                                     "kitty.exe",
                                     "putty.exe",
                                     "mintty.exe",
                                     "xshell.exe",
                                     "python.exe",
                                     "chatgpt.exe",
                                     "conhost.exe",
                                     "wezterm.exe",
                                     "pythonw.exe",
                                     "consent.exe",
                                     "logonui.exe",
                                     "taskmgr.exe",
                                     "regedit.exe",
                                     "corvane.exe",
                                     "winlogon.exe",
                                     "rundll32.exe",
                                     "explorer.exe",
                                     "alacritty.exe",
                                     "securecrt.exe",
                                     "mobaxterm.exe",
                                     "powershell.exe",
                                     "wezterm-gui.exe",
                                     "powershell_ise.exe",
                                     "systemsettings.exe",
                                     "windowsterminal.exe",
                                     "credentialuibroker.exe",
                                     "applicationframehost.exe"};

// Their Linux kin, by family: the name alone or followed by a version
// ("python3.14", "perl5.36", "lua5.4", "ksh93").
// A program an interpreter runs (a script, or one started through the
// dynamic loader) has the interpreter as its executable and is judged by it.
constexpr std::array denied_families = {
    // terminal emulators and remote terminals
    "xterm", "uxterm", "lxterm", "koi8rxterm", "gnome-terminal", "kgx", "gnome-console", "ptyxis",
    "gnome-terminal-server", "gnome-terminal.real", "konsole", "yakuake", "xfce4-terminal",
    "mate-terminal", "lxterminal", "qterminal", "terminator", "tilix", "terminix", "guake", "tilda",
    "sakura", "terminology", "kitty", "alacritty", "wezterm", "wezterm-gui", "ghostty", "foot",
    "footclient", "st", "stterm", "urxvt", "urxvtc", "rxvt", "rxvt-unicode", "eterm", "aterm",
    "mlterm", "roxterm", "termite", "termit", "zutty", "contour", "cool-retro-term",
    "deepin-terminal", "blackbox-terminal", "tabby", "hyper", "rio", "putty", "pterm",
    "x-terminal-emulator",
    // shells
    "sh", "bash", "rbash", "dash", "zsh", "fish", "ksh", "mksh", "csh", "tcsh", "pwsh", "nu",
    "busybox",
    // script interpreters and the dynamic loader
    "python", "pypy", "perl", "ruby", "irb", "node", "nodejs", "lua", "luajit", "php", "tclsh",
    "wish", "osascript", "php-cgi", "ld.so", "ld-linux.so.2", "ld-linux-x86-64.so.2",
    "ld-linux-aarch64.so.1", "ld-linux-armhf.so.3", "ld-musl-x86_64.so.1", "ld-musl-aarch64.so.1",
    // file managers, command launchers and the desktop shell
    "nautilus", "nemo", "nemo-desktop", "caja", "thunar", "pcmanfm", "pcmanfm-qt", "dolphin",
    "konqueror", "krusader", "spacefm", "doublecmd", "peony", "dde-file-manager",
    "io.elementary.files", "xfe", "rox-filer", "krunner", "albert", "ulauncher", "rofi", "dmenu",
    "dmenu_run", "wofi", "fuzzel", "synapse", "kupfer", "gmrun", "xfce4-appfinder", "lxqt-runner",
    "gnome-shell", "plasmashell", "xfce4-panel", "xfdesktop", "mate-panel", "lxpanel", "lxqt-panel",
    "budgie-panel", "cinnamon",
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

bool of_family(std::string_view name, std::string_view family) {
  if (!name.starts_with(family)) return false;
  return name.size() == family.size() || (name[family.size()] >= '0' && name[family.size()] <= '9');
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
  return std::ranges::find(denied_names, name) != denied_names.end() ||
         std::ranges::any_of(denied_families,
                             [&](std::string_view family) { return of_family(name, family); });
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
