#pragma once
// What every 3D-print command checks before its work, and the admission of
// the one local job that may run at a time in the whole program (download
// and preparation, painting save, catalogue refresh, slicing).
//
// Each check returns nothing on success or the one sentence the page is
// rejected with; a failed check leaves every state as it was. Any thread,
// except `Caller::of`, which reads the window and so belongs to the UI thread.

#include <memory>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/web_view.hpp"
#include "corvane/printer3d/request.hpp"
#include "corvane/printer3d/state.hpp"

namespace corvane::printer3d {

inline constexpr const char* page_unknown = "无法确认页面来源";
inline constexpr const char* page_refused = "此页面没有本地 3D 打印权限";
inline constexpr const char* scope_invalid = "账号、设备或模型版本无效，请重新连接盒子";
inline constexpr const char* state_broken = "本地打印状态异常";
inline constexpr const char* binding_changed = "当前账号或设备已变化，请重新打开 3D 打印页面";
inline constexpr const char* job_busy = "本机正在处理另一个模型，请等待完成后再操作";

// The fixed key the preset catalogue refresh is admitted under.
inline constexpr std::string_view configuration_job = "configuration";

// The calling window as it was when the call came, so that checks made
// later, off the UI thread, judge the same caller.
struct Caller {
  std::string label;
  Result<std::string> url;
  static Caller of(const platform::WebView& window);
};

// The window "main" showing the program's own front end (the local scheme
// on "localhost", no port, user or password). An address that cannot be read
// gives `page_unknown`, anything else `page_refused`; only the scheme, host,
// port and label count.
Result<void> require_app_main_page(const Caller& caller);

// Account and device must each be 1 to 160 ASCII letters, digits, "-" or "_";
// with `model`, the job too, and the model version at least 1. A `jobId`
// that passes is therefore safe as a folder name. Fails with `scope_invalid`.
Result<void> validate_scope(const Scope& scope, bool model);

// The page, then the scope, then the binding: the scope's account and device
// must be, byte for byte, the ones the print box last confirmed. Fails with
// the text of the first check that fails, `state_broken` for a broken lock
// or `binding_changed`.
Result<void> require_bound_scope(PrinterState& state, const Caller& caller, const Scope& scope,
                                 bool model);

// "account:device:job:version", naming one model version of one box task.
std::string job_key(const Scope& scope);

// Proof that a local job was admitted. Whoever holds it keeps it until all
// of the job's work has ended, however it ended; its end takes the key out
// of the job set (or does nothing when that lock is broken) and never fails.
// Only `begin_local_job` makes one; it can be moved (the moved-from guard
// holds nothing), not copied.
class LocalJobGuard {
 public:
  LocalJobGuard(LocalJobGuard&& other) noexcept = default;
  LocalJobGuard& operator=(LocalJobGuard&&) = delete;
  LocalJobGuard(const LocalJobGuard&) = delete;
  LocalJobGuard& operator=(const LocalJobGuard&) = delete;
  ~LocalJobGuard();

  const std::string& key() const { return key_; }

 private:
  LocalJobGuard(std::shared_ptr<PrinterState> state, std::string key);
  friend Result<LocalJobGuard> begin_local_job(std::shared_ptr<PrinterState> state,
                                               std::string key);
  std::shared_ptr<PrinterState> state_;
  std::string key_;
};

// Admits a job under `key` when no job runs, whatever its key (the same one
// too); fails with `job_busy` otherwise, or `state_broken`.
Result<LocalJobGuard> begin_local_job(std::shared_ptr<PrinterState> state, std::string key);

}  // namespace corvane::printer3d
