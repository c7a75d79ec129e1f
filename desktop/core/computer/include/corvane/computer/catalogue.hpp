#pragma once
// The application catalogue the page offers before control is switched on:
// every running application with a readable name and its icon, and the
// consent dialog that "enable" shows for the applications the person chose.
//
// Both run on blocking threads, never on the UI thread: `list_apps` reads
// program files, `ask_consent` waits for the person. Neither takes a lock
// of the control state. A program that does not lie on a local file
// system is named by its file name and has no icon: none of its files is
// read.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/computer/windows.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"
#include "corvane/platform/dialogs.hpp"
#include "corvane/platform/event_loop.hpp"

namespace corvane::computer {

inline constexpr std::size_t max_description_chars = 128;
inline constexpr std::uint32_t max_icon_side = 64;
inline constexpr const char* consent_title = "电脑控制授权";
inline constexpr const char* consent_yes = "是";
inline constexpr const char* consent_no = "否";

// One application the page may offer; `icon` is a PNG data URL.
struct AppEntry {
  std::string app_id;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const AppEntry&) const = default;
};

// appId, name, then icon when there is one; bytes of the id or the name
// that are not UTF-8 are written as U+FFFD.
nlohmann::ordered_json app_entry_json(const AppEntry& entry);

// One line of the consent text: the name shown and the application id.
struct ConsentLine {
  std::string name;
  std::string app_id;
};

// The consent dialog's text: the fixed opening, one line "name（id）" per
// application, the fixed closing, separated by empty lines.
std::string consent_text(std::span<const ConsentLine> lines);

// Shows the consent dialog for `apps` (in their order) and waits, without a
// time-out, for the person's answer. The dialog has no owner; it is put up
// on the UI thread through `loop`. True only for Yes: No, a dialog closed
// without a choice, one that cannot be put up and a loop that has ended
// are all No. Blocking thread only.
bool ask_consent(platform::EventLoop& loop, platform::Dialogs& dialogs,
                 platform::ComputerDesktop& desktop, std::span<const RunningApp> apps);

namespace native {

// `text` trimmed when it may be shown as a program's name: well-formed
// UTF-8, not empty and at most `max_description_chars` characters after
// trimming, with no control character and no bidirectional embedding,
// override or isolate character. Nothing otherwise.
std::optional<std::string> acceptable_description(std::string_view text);

// The path through which the program's files may be read: its image path
// when that lies on a local file system; nothing otherwise.
std::optional<std::string> local_wide_path(platform::ComputerDesktop& desktop,
                                           const RunningApp& app);

// The program's description to show: the first acceptable one, trying
// those written in the interface's language first and otherwise keeping
// the stored order. `path` must be local.
std::optional<std::string> file_description(platform::ComputerDesktop& desktop,
                                            const std::string& path);

// The running applications (in the order of `running_apps`) with their
// descriptions as names and their icons. Fails only when the list of
// running applications does, with its text; anything else only leaves out
// a name or an icon.
Result<std::vector<AppEntry>> list_apps(platform::ComputerDesktop& desktop);

}  // namespace native
}  // namespace corvane::computer
