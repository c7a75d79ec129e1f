/*
 * Hands addresses and paths to the desktop's default programs through GIO, with paths turned into
 * file URIs first. Revealing a file asks the file manager over the session bus and, when that
 * fails, opens the parent folder instead.
 */
#include "corvane/platform/linux/desktop_shell.hpp"

#include <gio/gio.h>

#include <memory>

namespace corvane::platform::linux_desktop {
namespace {

Result<void> launch(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "cannot open";
  if (error) g_error_free(error);
  return corvane::fail(text);
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

Result<void> GioShell::open_url(const std::string& url) { return launch(url); }

Result<void> GioShell::open_path(const std::filesystem::path& path) { return launch(file_uri(path)); }

Result<void> GioShell::reveal(const std::filesystem::path& path) {
  const std::string uri = file_uri(path);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const char* uris[] = {uri.c_str(), nullptr};
    // Blocks the calling thread for up to 5000 ms; the reply's content is not read, its arrival is
    // enough.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // Left by either the bus or the call; it is dropped, and the caller gets the fallback's result.
  if (error) g_error_free(error);
  return launch(file_uri(path.parent_path()));
}

}  // namespace corvane::platform::linux_desktop
