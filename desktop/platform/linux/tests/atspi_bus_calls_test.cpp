// Batched calls on a real bus (a private dbus-daemon) to a peer of the
// test's own: many calls come back in the order they were made, and a peer
// that never answers costs one time-out, after which nothing more is sent.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "atspi_bus_calls.hpp"
#include "corvane/testing/accessible_session.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr const char* peer_interface = R"(<node>
  <interface name="org.a11y.atspi.Accessible"><method name="GetRole"><arg type="u" direction="out"/></method></interface>
</node>)";

GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A bus client on a thread of its own that serves GetRole on every object
// below /org/a11y/atspi/accessible: the object's number, or no answer ever
// (but on "ping").
class Peer {
 public:
  Peer(const std::string& address, bool answers) : answers_(answers) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    connection_ = connect(address);
    info_ = g_dbus_node_info_new_for_xml(peer_interface, nullptr);
    g_main_context_push_thread_default(context_);
    static const GDBusInterfaceVTable methods{
        .method_call =
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
              auto* peer = static_cast<Peer*>(data);
              const std::string text = path;
              // Answered always, after every call that came before.
              if (text.ends_with("/ping"))
                return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 0u));
              ++peer->received_;
              if (!peer->answers_) {
                peer->kept_.push_back(invocation);  // never answered
                return;
              }
              const auto number =
                  static_cast<guint32>(std::stoul(text.substr(text.rfind('/') + 1)));
              g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", number));
            },
        .get_property = nullptr,
        .set_property = nullptr,
        .padding = {}};
    static const GDBusSubtreeVTable tree{
        .enumerate = nullptr,
        .introspect =
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, gpointer data) {
              auto* peer = static_cast<Peer*>(data);
              auto** interfaces = g_new0(GDBusInterfaceInfo*, 2);
              interfaces[0] = g_dbus_interface_info_ref(peer->info_->interfaces[0]);
              return interfaces;
            },
        .dispatch = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       gpointer* out_data, gpointer data) -> const GDBusInterfaceVTable* {
          *out_data = data;
          return &methods;
        },
        .padding = {}};
    g_dbus_connection_register_subtree(connection_, "/org/a11y/atspi/accessible", &tree,
                                       G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
                                       nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~Peer() {
    g_main_loop_quit(loop_);
    thread_.join();
    for (GDBusMethodInvocation* invocation : kept_) g_object_unref(invocation);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  std::string name() const { return g_dbus_connection_get_unique_name(connection_); }
  int received() const { return received_; }

 private:
  bool answers_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* connection_;
  GDBusNodeInfo* info_;
  std::atomic<int> received_ = 0;
  std::vector<GDBusMethodInvocation*> kept_;  // the peer's thread only
  std::thread thread_;
};

struct AtspiBusCalls : ::testing::Test {
  void SetUp() override {
    if (!session) GTEST_SKIP() << "no session bus: " << session.error().text;
    client = connect(session->address());
    ASSERT_TRUE(client);
  }
  void TearDown() override {
    if (client) g_object_unref(client);
    g_main_context_unref(context);
  }
  ObjectRef object(const Peer& peer, int number) {
    return {peer.name(), "/org/a11y/atspi/accessible/" + std::to_string(number)};
  }
  // Answered by the peer once every call sent before it was received there.
  void ping(const Peer& peer) {
    GVariant* answer = g_dbus_connection_call_sync(
        client, peer.name().c_str(), "/org/a11y/atspi/accessible/ping", "org.a11y.atspi.Accessible",
        "GetRole", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 20'000, nullptr, nullptr);
    ASSERT_TRUE(answer);
    g_variant_unref(answer);
  }

  Result<testing::AccessibleSession> session = testing::AccessibleSession::start();
  GDBusConnection* client = nullptr;
  GMainContext* context = g_main_context_new();
};

TEST_F(AtspiBusCalls, ManyCallsComeBackInTheOrderTheyWereMade) {
  Peer peer(session->address(), true);
  BusCalls calls(client, context);
  constexpr int count = 3 * static_cast<int>(calls_in_flight) + 7;
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(calls.add(object(peer, i), "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)"),
              static_cast<std::size_t>(i));
  const auto answers = calls.run();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(unsigned_in(answers[i]), static_cast<guint32>(i));
  EXPECT_FALSE(calls.stalled());
  // The queue was emptied: a single call answers alone.
  EXPECT_EQ(unsigned_in(calls.call(object(peer, 5), "org.a11y.atspi.Accessible", "GetRole", nullptr,
                                   "(u)")),
            5u);
  // A call the peer does not serve fails alone.
  EXPECT_EQ(calls.call(object(peer, 1), "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)"),
            nullptr);
  EXPECT_FALSE(calls.stalled());
}

TEST_F(AtspiBusCalls, APeerThatNeverAnswersCostsOneTimeOutAndIsAskedNothingMore) {
  Peer peer(session->address(), false);
  BusCalls calls(client, context);
  constexpr int count = 3 * static_cast<int>(calls_in_flight);
  for (int i = 0; i < count; ++i)
    calls.add(object(peer, i), "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)", 300);
  const auto answers = calls.run();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(count));
  for (const auto& answer : answers) EXPECT_EQ(answer, nullptr);
  EXPECT_TRUE(calls.stalled());
  ASSERT_NO_FATAL_FAILURE(ping(peer));
  // Only the first window of calls went out.
  EXPECT_EQ(peer.received(), static_cast<int>(calls_in_flight));
  EXPECT_EQ(calls.call(object(peer, 1), "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)"),
            nullptr);
  ASSERT_NO_FATAL_FAILURE(ping(peer));
  EXPECT_EQ(peer.received(), static_cast<int>(calls_in_flight));
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
