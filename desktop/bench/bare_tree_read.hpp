// The bare reference read of the observation figures: the same properties
// of the same tree as the program reads, with the fewest calls found, over
// a connection of its own.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane::bench {

class BareTreeRead {
 public:
  explicit BareTreeRead(GDBusConnection* bus) : bus_(bus), context_(g_main_context_new()) {}
  ~BareTreeRead() { g_main_context_unref(context_); }

  // How many showing descendants of the frame were read: the showing ones
  // by one match; which are enabled, editable texts and values by three
  // more, sent with each element's role, name and extents; then the
  // editable texts' lengths, then their text.
  std::size_t read(const std::string& name, const std::string& frame) {
    GVariant* matched = call_sync(name, frame, match(showing_bits, {}));
    const auto showing = refs(matched);
    if (matched) g_variant_unref(matched);
    if (showing.empty()) return 0;
    std::vector<Call> calls{
        {frame, "org.a11y.atspi.Collection", "GetMatches",
         match(showing_bits | enabled_bits | sensitive_bits, {})},
        {frame, "org.a11y.atspi.Collection", "GetMatches",
         match(showing_bits, {"editabletext", "text"})},
        {frame, "org.a11y.atspi.Collection", "GetMatches", match(showing_bits, {"value"})},
    };
    for (const auto& object : showing) {
      calls.push_back({object, "org.a11y.atspi.Accessible", "GetRole", nullptr});
      calls.push_back({object, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name")});
      calls.push_back({object, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u)});
    }
    auto first = send_all(name, calls);
    const auto editable = refs(first[1]);
    const auto values = refs(first[2]);
    for (GVariant* answer : first)
      if (answer) g_variant_unref(answer);
    calls.clear();
    for (const auto& object : editable)
      calls.push_back({object, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount")});
    for (const auto& object : values)
      calls.push_back({object, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.a11y.atspi.Value", "CurrentValue")});
    const auto counts = send_all(name, calls);
    calls.clear();
    for (std::size_t i = 0; i < editable.size(); ++i) {
      gint32 count = 0;
      if (counts[i]) {
        GVariant* value = nullptr;
        g_variant_get(counts[i], "(v)", &value);
        count = g_variant_get_int32(value);
        g_variant_unref(value);
      }
      calls.push_back({editable[i], "org.a11y.atspi.Text", "GetText",
                       g_variant_new("(ii)", 0, std::min(count, 2'048))});
    }
    for (GVariant* answer : counts)
      if (answer) g_variant_unref(answer);
    for (GVariant* answer : send_all(name, calls))
      if (answer) g_variant_unref(answer);
    return showing.size();
  }

 private:
  static constexpr gint32 showing_bits = 1 << 25, enabled_bits = 1 << 8, sensitive_bits = 1 << 24;

  // A Collection match of every state bit of `states` (of the first 32) and
  // every interface of `interfaces`, in the tree's order, at most 250.
  static GVariant* match(gint32 states, std::initializer_list<const char*> interfaces) {
    GVariantBuilder words, names;
    g_variant_builder_init(&words, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&words, "i", states);
    g_variant_builder_add(&words, "i", gint32{0});
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const char* interface : interfaces) g_variant_builder_add(&names, "s", interface);
    return g_variant_new("((aiia{ss}iaiiasib)uib)", &words, 1, nullptr, 1, nullptr, 1, &names, 1,
                         FALSE, 1u, 250, TRUE);
  }
  GVariant* call_sync(const std::string& name, const std::string& path, GVariant* arguments) {
    return g_dbus_connection_call_sync(
        bus_, name.c_str(), path.c_str(), "org.a11y.atspi.Collection", "GetMatches", arguments,
        G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr, nullptr);
  }
  // The paths of a match's answer; none for no answer.
  static std::vector<std::string> refs(GVariant* answer) {
    std::vector<std::string> paths;
    if (!answer) return paths;
    GVariantIter* items = nullptr;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(answer, "(a(so))", &items);
    while (g_variant_iter_loop(items, "(&s&o)", &bus, &path)) paths.emplace_back(path);
    g_variant_iter_free(items);
    return paths;
  }

  struct Call {
    std::string path;
    const char* interface;
    const char* method;
    GVariant* arguments;
  };
  struct Answers {
    std::vector<GVariant*> values;
    std::size_t left = 0;
  };
  struct Slot {
    Answers* answers;
    std::size_t index;
  };
  // Every call at once, at most 96 waiting; the answers in order.
  std::vector<GVariant*> send_all(const std::string& name, const std::vector<Call>& calls) {
    Answers answers;
    answers.values.assign(calls.size(), nullptr);
    g_main_context_push_thread_default(context_);
    std::size_t sent = 0;
    while (sent < calls.size() || answers.left > 0) {
      for (; sent < calls.size() && answers.left < 96; ++sent, ++answers.left)
        g_dbus_connection_call(
            bus_, name.c_str(), calls[sent].path.c_str(), calls[sent].interface, calls[sent].method,
            calls[sent].arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* slot = static_cast<Slot*>(data);
              slot->answers->values[slot->index] =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              --slot->answers->left;
              delete slot;
            },
            new Slot{&answers, sent});
      g_main_context_iteration(context_, TRUE);
    }
    g_main_context_pop_thread_default(context_);
    return answers.values;
  }

  GDBusConnection* bus_;
  GMainContext* context_;
};

}  // namespace corvane::bench
