#pragma once
// The page's one command for computer control, `computer_control`: it
// reads the status, lists the running applications with their names and
// icons, switches control on for applications the person confirms and off
// again, and attaches or detaches the relay connection. Every answer is the
// status as compact JSON text; every failure is one sentence.
//
// Only the window "main" showing the program's own front end may call it;
// the caller is checked before the payload is read. A refusal changes
// nothing (except that an "enable" whose switch-on finds the core lock
// broken has already ended the connection).
//
// Threads: the registered handler reads the calling window on the UI thread
// and runs the body as blocking work of `Host::spawn_blocking`;
// calls may overlap. The catalogue and the consent dialog run in blocking
// tasks of their own, which the body waits for (the dialog without a time
// limit). Locks are those of computer_state.hpp, each held only for a short
// read or change and never across a wait; the application handle and the
// journal table are taken on their own.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/transport.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/computer_desktop.hpp"
#include "corvane/platform/dialogs.hpp"
#include "corvane/platform/event_loop.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::computer {

inline constexpr const char* command_name = "computer_control";

inline constexpr const char* page_unknown = "无法确认控制页面来源";
inline constexpr const char* page_refused = "不允许此页面控制电脑";
inline constexpr const char* unsupported_operation = "未支持的电脑控制命令";
inline constexpr const char* desktop_not_default = "请在解锁的 Windows 普通用户桌面开启电脑控制";
inline constexpr const char* takeover_not_ready = "本地接管保护尚未就绪，请重启客户端后重试";
inline constexpr const char* identity_not_saved = "本机电脑标识尚未安全保存，请检查客户端数据目录";
inline constexpr const char* apps_unreadable = "请选择允许控制的应用";
inline constexpr const char* apps_count_invalid = "请先选择 1 至 16 个已运行应用";
inline constexpr const char* apps_not_running = "所选应用已关闭或不允许控制，请刷新应用列表";
inline constexpr const char* consent_lost = "应用授权未完成";
inline constexpr const char* consent_refused = "已取消电脑控制授权";
inline constexpr const char* not_enabled = "请先在此电脑授权应用";
inline constexpr const char* handle_unavailable = "电脑状态异常";
inline constexpr const char* catalogue_lost = "无法获取本机应用列表";
inline constexpr std::size_t max_allowed_apps = 16;

using platform::CallerPage;

// What the body works with; all of it outlives the call.
struct CommandContext {
  ComputerState& state;
  platform::ComputerDesktop& desktop;
  platform::Dialogs& dialogs;
  platform::EventLoop& loop;
  // Starts blocking work; work it drops without running counts as lost.
  std::function<void(std::function<void()>)> spawn_blocking;
  // What "connect" starts the relay connection with.
  const transport::RelayEnvironment& relay;
};

// The running applications whose id is, byte for byte, one of `allowed`,
// in the running list's order, each once.
std::vector<RunningApp> retain_running_allowed_apps(const std::vector<RunningApp>& running,
                                                    const std::vector<std::string>& allowed);

// The body: the caller's check, then the payload's operation. Blocks for
// the catalogue and the consent dialog.
Result<std::string> computer_control(const CommandContext& context, const CallerPage& caller,
                                     const nlohmann::json& payload);

// The relay's environment, once set-up has made it (nothing before).
using RelaySource = std::function<std::shared_ptr<const transport::RelayEnvironment>()>;

// Registers `computer_control` (one required argument `payload` of any
// kind) through the host; fails when the name is taken or the state is not
// managed.
Result<void> add_computer_commands(host::Host& app, RelaySource relay);

}  // namespace corvane::computer
