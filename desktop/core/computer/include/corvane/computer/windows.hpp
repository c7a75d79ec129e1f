#pragma once
// Which desktop computer control may work on, and which windows and
// applications of it the assistant may see: visible, ordinary windows of
// other processes that run at most at the normal user's level, never the
// desktop shell, consoles, terminals, the deny list or the program itself.
// An application is named by its id, the path of its executable with ASCII
// capitals made small.
//
// Any thread; nothing here keeps state. Only the lists fail, and only when
// the desktop is not the person's ordinary one; a window that cannot be
// inspected is left out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

inline constexpr const char* desktop_unavailable = "Windows 桌面被锁定或权限超出普通用户范围";
inline constexpr std::int32_t min_window_side = 20;

// One candidate window.
struct WindowEntry {
  std::string app_id;
  std::string image_path;  // as the system gave it
  platform::NativeWindow handle = 0;
  platform::ScreenRect rect{};
  std::uint32_t pid = 0;
  bool operator==(const WindowEntry&) const = default;
};

struct RunningApp {
  std::string app_id;
  std::string name;
  std::string image_path{};  // as the system gave it: the program's files are read through it
  bool operator==(const RunningApp&) const = default;
};

// The path with ASCII capitals made small; other letters stay.
std::string app_id_of(std::string_view image_path);

// What the application is called: the part of its id after the last "\" or
// "/" (one trailing separator ignored), "应用" when that is empty.
std::string app_name(std::string_view app_id);

// One entry per application id (its front window), sorted by name byte by
// byte, keeping the window order between equal names.
Result<std::vector<RunningApp>> running_apps(platform::ComputerDesktop& desktop);

namespace native {

// The person's ordinary desktop receives input and the program is not
// elevated; false whenever either cannot be told.
bool input_desktop_is_default(platform::ComputerDesktop& desktop);

// True when the program must never be operated: the program itself
// (`own_path` compared ignoring ASCII case) or a file name of the deny list
// (a Linux name also followed by a version, as "python3.14").
bool denied_process(std::string_view app_id, std::string_view own_path);

// The window as a candidate, or nothing when it does not qualify.
std::optional<WindowEntry> read_window(platform::ComputerDesktop& desktop,
                                       platform::NativeWindow window);

// The candidates front to back (possibly none); fails with
// `desktop_unavailable` off the ordinary desktop.
Result<std::vector<WindowEntry>> visible_app_windows(platform::ComputerDesktop& desktop);

}  // namespace native
}  // namespace corvane::computer
