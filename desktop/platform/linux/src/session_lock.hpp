#pragma once
// Whether the person's session is locked, as the session's own services
// say: logind's `LockedHint` of the program's session on the system bus,
// else, when logind cannot be asked, the screen saver's `GetActive` on the
// session bus. Nothing is grabbed, moved or started to find out (no service
// is activated). Each bus has a connection of its own, opened on first use
// and again after it closed; one caller at a time.

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

namespace corvane::platform::linux_desktop {

class SessionLock {
 public:
  SessionLock() = default;
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // True when locked, false when not; nothing when neither service answers.
  std::optional<bool> locked();

 private:
  std::optional<bool> logind_locked();
  std::optional<bool> screen_saver_active();

  std::mutex mutex_;
  GDBusConnection* system_ = nullptr;
  GDBusConnection* session_ = nullptr;
  std::string session_path_;  // logind's object of the program's session, once known
};

}  // namespace corvane::platform::linux_desktop
