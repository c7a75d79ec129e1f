#include "corvane/platform/linux/logind_power.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace corvane::platform::linux_desktop {

Result<void> LogindPower::keep_awake(bool display) {
  std::lock_guard lock(mutex_);
  if (inhibitor_ >= 0 && display_ == display) return {};
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  GUnixFDList* fds = nullptr;
  GVariant* reply = nullptr;
  if (bus) {
    // "idle" keeps the screen from blanking, "sleep" the machine from suspending.
    reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", display ? "idle:sleep" : "sleep", "Pelicorn", "meeting recording", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
    g_object_unref(bus);
  }
  if (!reply) {
    std::string text = error ? error->message : "logind is not available";
    if (error) g_error_free(error);
    return corvane::fail(text);
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  const int fd = g_unix_fd_list_get(fds, index, nullptr);
  g_variant_unref(reply);
  g_object_unref(fds);
  if (fd < 0) return corvane::fail("logind gave no inhibitor");
  if (inhibitor_ >= 0) close(inhibitor_);
  inhibitor_ = fd;
  display_ = display;
  return {};
}

void LogindPower::release() {
  std::lock_guard lock(mutex_);
  if (inhibitor_ >= 0) close(inhibitor_);
  inhibitor_ = -1;
}

}  // namespace corvane::platform::linux_desktop
