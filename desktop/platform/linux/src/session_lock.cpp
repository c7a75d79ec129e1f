#include "session_lock.hpp"

#include <unistd.h>

namespace corvane::platform::linux_desktop {
namespace {

// Every status and input step asks: a service that hangs may not hold them up long.
constexpr int call_timeout_ms = 500;

// A connection of our own (a shared one ends the process when it closes).
GDBusConnection* connected(GDBusConnection*& connection, GBusType type) {
  if (connection && !g_dbus_connection_is_closed(connection)) return connection;
  if (connection) g_object_unref(connection);
  connection = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, nullptr);
  if (!address) return nullptr;
  connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

// The reply of one call, or null; nothing is activated to answer it.
GVariant* call(GDBusConnection* connection, const char* name, const char* path,
               const char* interface, const char* method, GVariant* arguments,
               const GVariantType* reply_type) {
  return g_dbus_connection_call_sync(connection, name, path, interface, method, arguments,
                                     reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
                                     nullptr, nullptr);
}

}  // namespace

SessionLock::~SessionLock() {
  if (system_) g_object_unref(system_);
  if (session_) g_object_unref(session_);
}

std::optional<bool> SessionLock::locked() {
  std::lock_guard lock(mutex_);
  if (const auto hint = logind_locked()) return hint;
  return screen_saver_active();
}

std::optional<bool> SessionLock::logind_locked() {
  GDBusConnection* before = system_;
  GDBusConnection* bus = connected(system_, G_BUS_TYPE_SYSTEM);
  if (bus != before) session_path_.clear();
  if (!bus) return std::nullopt;
  if (session_path_.empty()) {
    GVariant* session =
        call(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
             "org.freedesktop.login1.Manager", "GetSessionByPID",
             g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"));
    if (!session) return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(session, "(&o)", &path);
    session_path_ = path;
    g_variant_unref(session);
  }
  GVariant* hint =
      call(bus, "org.freedesktop.login1", session_path_.c_str(), "org.freedesktop.DBus.Properties",
           "Get", g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"),
           G_VARIANT_TYPE("(v)"));
  if (!hint) {
    // The session may be gone (or logind restarted): looked up again next time.
    session_path_.clear();
    return std::nullopt;
  }
  GVariant* value = nullptr;
  g_variant_get(hint, "(v)", &value);
  std::optional<bool> locked;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) locked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(hint);
  return locked;
}

std::optional<bool> SessionLock::screen_saver_active() {
  GDBusConnection* bus = connected(session_, G_BUS_TYPE_SESSION);
  if (!bus) return std::nullopt;
  GVariant* active =
      call(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
           "org.freedesktop.ScreenSaver", "GetActive", nullptr, G_VARIANT_TYPE("(b)"));
  if (!active) return std::nullopt;
  gboolean on = FALSE;
  g_variant_get(active, "(b)", &on);
  g_variant_unref(active);
  return on != FALSE;
}

}  // namespace corvane::platform::linux_desktop
