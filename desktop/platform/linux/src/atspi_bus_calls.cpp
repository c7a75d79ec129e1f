#include "atspi_bus_calls.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

namespace corvane::platform::linux_desktop {

bool has_state(const StateSet& states, AtspiStateType state) {
  const auto bit = static_cast<unsigned>(state);
  return bit < 64 && (states[bit / 32] >> (bit % 32) & 1u) != 0;
}

// The answers of one `run`, filled in as they come.
struct BusCalls::Pending {
  std::vector<Variant> answers;
  std::size_t outstanding = 0;
  bool timed_out = false;
};

struct BusCalls::Slot {
  Pending* pending;
  std::size_t index;
};

void BusCalls::answered(GObject* source, GAsyncResult* result, gpointer data) {
  const auto* slot = static_cast<Slot*>(data);
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) slot->pending->timed_out = true;
    g_error_free(error);
  }
  slot->pending->answers[slot->index].reset(answer);
  --slot->pending->outstanding;
  delete slot;
}

std::size_t BusCalls::add(const ObjectRef& object, const char* interface, const char* method,
                          GVariant* arguments, const char* reply, int timeout) {
  if (arguments) g_variant_ref_sink(arguments);
  queue_.push_back({object, interface, method, Variant(arguments), reply, timeout});
  return queue_.size() - 1;
}

std::size_t BusCalls::add_property(const ObjectRef& object, const char* interface,
                                   const char* name) {
  return add(object, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", interface, name), "(v)");
}

std::vector<Variant> BusCalls::run() {
  std::vector<Queued> queue = std::move(queue_);
  queue_.clear();
  Pending pending;
  pending.answers.resize(queue.size());
  if (stalled_) return std::move(pending.answers);
  g_main_context_push_thread_default(context_);
  std::size_t sent = 0;
  while (sent < queue.size() || pending.outstanding > 0) {
    // A time-out stops what was not sent yet; what was sent is still awaited.
    while (sent < queue.size() && pending.outstanding < calls_in_flight && !pending.timed_out) {
      const Queued& call = queue[sent];
      ++pending.outstanding;
      g_dbus_connection_call(bus_, call.object.bus.c_str(), call.object.path.c_str(),
                             call.interface, call.method, call.arguments.get(),
                             G_VARIANT_TYPE(call.reply), G_DBUS_CALL_FLAGS_NONE, call.timeout,
                             nullptr, &BusCalls::answered, new Slot{&pending, sent});
      ++sent;
    }
    if (pending.timed_out && pending.outstanding == 0) break;
    g_main_context_iteration(context_, TRUE);
  }
  g_main_context_pop_thread_default(context_);
  if (pending.timed_out) stalled_ = true;
  return std::move(pending.answers);
}

Variant BusCalls::call(const ObjectRef& object, const char* interface, const char* method,
                       GVariant* arguments, const char* reply, int timeout) {
  add(object, interface, method, arguments, reply, timeout);
  auto answers = run();
  return std::move(answers.back());
}

std::optional<std::vector<ObjectRef>> references_in(const Variant& answer) {
  if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("(a(so))")))
    return std::nullopt;
  std::vector<ObjectRef> found;
  GVariantIter* items = nullptr;
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(answer.get(), "(a(so))", &items);
  while (g_variant_iter_loop(items, "(&s&o)", &bus, &path)) found.push_back({bus, path});
  g_variant_iter_free(items);
  return found;
}

std::optional<ObjectRef> reference_in(GVariant* reference) {
  if (!reference || !g_variant_is_of_type(reference, G_VARIANT_TYPE("(so)"))) return std::nullopt;
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reference, "(&s&o)", &bus, &path);
  if (std::string_view(path) == "/org/a11y/atspi/null") return std::nullopt;
  return ObjectRef{bus, path};
}

std::optional<std::uint32_t> unsigned_in(const Variant& answer) {
  if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("(u)"))) return std::nullopt;
  guint32 value = 0;
  g_variant_get(answer.get(), "(u)", &value);
  return value;
}

std::optional<StateSet> states_in(const Variant& answer) {
  if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("(au)"))) return std::nullopt;
  StateSet states{};
  GVariantIter* words = nullptr;
  guint32 word = 0;
  g_variant_get(answer.get(), "(au)", &words);
  for (std::size_t i = 0; g_variant_iter_next(words, "u", &word); ++i)
    if (i < states.size()) states[i] = word;
  g_variant_iter_free(words);
  return states;
}

std::optional<std::vector<std::string>> strings_in(const Variant& answer) {
  if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("(as)"))) return std::nullopt;
  std::vector<std::string> names;
  GVariantIter* items = nullptr;
  const gchar* name = nullptr;
  g_variant_get(answer.get(), "(as)", &items);
  while (g_variant_iter_loop(items, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(items);
  return names;
}

std::optional<ScreenRect> extents_in(const Variant& answer) {
  if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("((iiii))")))
    return std::nullopt;
  gint32 x = 0, y = 0, width = 0, height = 0;
  g_variant_get(answer.get(), "((iiii))", &x, &y, &width, &height);
  const auto far = [](gint32 origin, gint32 length) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{origin} + length, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
  };
  return ScreenRect{x, y, far(x, width), far(y, height)};
}

Variant property_in(const Variant& answer, const GVariantType* type) {
  if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("(v)"))) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(answer.get(), "(v)", &value);
  if (!g_variant_is_of_type(value, type)) {
    g_variant_unref(value);
    return nullptr;
  }
  return Variant(value);
}

}  // namespace corvane::platform::linux_desktop
