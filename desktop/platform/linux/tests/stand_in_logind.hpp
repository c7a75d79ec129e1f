#pragma once
// A stand-in for logind on a private system bus: a bus of its own pointed
// at by DBUS_SYSTEM_BUS_ADDRESS, on which "org.freedesktop.login1" answers
// `GetSessionByPID` with one session whose `LockedHint` the test sets. It
// serves on a thread and main context of its own, so that the test thread
// may call it synchronously. Start it before anything connects to the
// system bus; the test thread owns it.

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "corvane/testing/private_bus.hpp"

namespace corvane::platform::linux_desktop {

class StandInLogind {
 public:
  static Result<std::unique_ptr<StandInLogind>> start() {
    auto bus = testing::PrivateBus::start("DBUS_SYSTEM_BUS_ADDRESS");
    if (!bus) return std::unexpected(bus.error());
    auto logind = std::unique_ptr<StandInLogind>(new StandInLogind(std::move(*bus)));
    if (!logind->ready_.get_future().get())
      return corvane::fail("the stand-in did not get its name");
    return logind;
  }
  ~StandInLogind() {
    if (loop_)
      g_main_context_invoke(
          context_,
          +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    thread_.join();
    g_main_context_unref(context_);
  }
  void set_locked(bool locked) { locked_.store(locked); }

 private:
  static constexpr const char* interfaces = R"(<node>
    <interface name="org.freedesktop.login1.Manager">
      <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    </interface>
    <interface name="org.freedesktop.login1.Session">
      <property name="LockedHint" type="b" access="read"/>
    </interface></node>)";
  static constexpr const char* session_path = "/org/freedesktop/login1/session/c1";

  explicit StandInLogind(testing::PrivateBus bus)
      : bus_(std::move(bus)), context_(g_main_context_new()) {
    thread_ = std::thread([this] { serve(); });
  }

  void serve() {
    g_main_context_push_thread_default(context_);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaces, nullptr);
    GMainLoop* loop = g_main_loop_new(context_, FALSE);
    static const GDBusInterfaceVTable manager{
        .method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", session_path));
        }};
    static const GDBusInterfaceVTable session{
        .get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GError**, gpointer self) -> GVariant* {
          return g_variant_new_boolean(static_cast<StandInLogind*>(self)->locked_.load());
        }};
    const bool served =
        connection && node &&
        g_dbus_connection_register_object(connection, "/org/freedesktop/login1",
                                          node->interfaces[0], &manager, this, nullptr, nullptr) &&
        g_dbus_connection_register_object(connection, session_path, node->interfaces[1], &session,
                                          this, nullptr, nullptr);
    GVariant* owned =
        served ? g_dbus_connection_call_sync(
                     connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                     "org.freedesktop.DBus", "RequestName",
                     g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */),
                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 20'000, nullptr, nullptr)
               : nullptr;
    guint32 reply = 0;
    if (owned) g_variant_get(owned, "(u)", &reply);
    if (owned) g_variant_unref(owned);
    const bool ready = reply == 1;  // the primary owner
    if (ready) loop_ = loop;
    ready_.set_value(ready);
    if (ready) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    if (node) g_dbus_node_info_unref(node);
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
  }

  testing::PrivateBus bus_;
  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> locked_{false};
  std::promise<bool> ready_;
  std::thread thread_;
};

}  // namespace corvane::platform::linux_desktop
