// The bare accessibility-bus reads the click figures are held against:
// a process's frame, and the element at a point by the toolkit's own hit
// test with one synchronous call per level, over the caller's connection.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

// An object on the accessibility bus: its owner's bus name and its path.
struct BusObject {
  std::string name, path;
  bool operator==(const BusObject&) const = default;
};

inline GVariant* call_bus(GDBusConnection* bus, const char* name, const char* path,
                          const char* interface, const char* method, GVariant* arguments,
                          const char* type) {
  return g_dbus_connection_call_sync(bus, name, path, interface, method, arguments,
                                     G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr,
                                     nullptr);
}

// The first frame of the application that process `pid` runs.
inline std::optional<BusObject> frame_of_process(GDBusConnection* bus, guint32 pid) {
  GVariant* apps = call_bus(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                            "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
  if (!apps) return std::nullopt;
  std::string owner;
  GVariantIter* items = nullptr;
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  g_variant_get(apps, "(a(so))", &items);
  while (g_variant_iter_loop(items, "(&s&o)", &name, &path)) {
    GVariant* answer = call_bus(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                g_variant_new("(s)", name), "(u)");
    guint32 number = 0;
    if (answer) g_variant_get(answer, "(u)", &number), g_variant_unref(answer);
    if (number == pid) owner = name;
  }
  g_variant_iter_free(items);
  g_variant_unref(apps);
  if (owner.empty()) return std::nullopt;
  GVariant* frames = call_bus(bus, owner.c_str(), "/org/a11y/atspi/accessible/root",
                              "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
  if (!frames) return std::nullopt;
  std::optional<BusObject> frame;
  GVariant* list = g_variant_get_child_value(frames, 0);
  if (g_variant_n_children(list) > 0) {
    g_variant_get_child(list, 0, "(&s&o)", &name, &path);
    frame = BusObject{name, path};
  }
  g_variant_unref(list);
  g_variant_unref(frames);
  return frame;
}

// The objects from `frame` down to the deepest one at the screen point, as
// the toolkit's hit test answers level by level; the frame alone when the
// first call fails.
inline std::vector<BusObject> hit_test_way(GDBusConnection* bus, const BusObject& frame, int x,
                                           int y) {
  std::vector<BusObject> way{frame};
  while (way.size() < 64) {
    GVariant* answer = call_bus(bus, way.back().name.c_str(), way.back().path.c_str(),
                                "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                                g_variant_new("(iiu)", x, y, 0u), "((so))");
    if (!answer) break;
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get(answer, "((&s&o))", &name, &path);
    BusObject child{name, path};
    g_variant_unref(answer);
    if (child.path == "/org/a11y/atspi/null" || child == way.back()) break;
    way.push_back(std::move(child));
  }
  return way;
}

// The accessible name of `object`; empty when it cannot be read.
inline std::string name_of(GDBusConnection* bus, const BusObject& object) {
  GVariant* answer = call_bus(bus, object.name.c_str(), object.path.c_str(),
                              "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
  if (!answer) return {};
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  std::string name = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  g_variant_unref(answer);
  return name;
}

}  // namespace corvane::bench
