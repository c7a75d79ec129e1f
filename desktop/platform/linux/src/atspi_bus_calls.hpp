#pragma once
// Calls to applications on the accessibility bus, many at a time. The
// calls of one batch go out together (at most `calls_in_flight` waiting at
// once, under the bus's limit of pending replies per connection) and their
// answers are awaited together, so a batch costs about one round trip
// instead of one per call. Answers are delivered on a main context of the
// caller's own, iterated only inside `run`, so no other thread's loop runs
// them. After one call timed out, every later call of the same reader fails
// at once: the application is not answering. One thread at a time.

#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <atspi/atspi-constants.h>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// One object on the accessibility bus.
struct ObjectRef {
  std::string bus;
  std::string path;
  bool operator==(const ObjectRef&) const = default;
};

using StateSet = std::array<std::uint32_t, 2>;
bool has_state(const StateSet& states, AtspiStateType state);

inline constexpr int call_timeout_ms = 2'000;
inline constexpr std::size_t calls_in_flight = 96;

class BusCalls {
 public:
  BusCalls(GDBusConnection* bus, GMainContext* context) : bus_(bus), context_(context) {}
  bool stalled() const { return stalled_; }
  // How many calls wait to be sent.
  std::size_t queued() const { return queue_.size(); }

  // Queues a call; its answer is `run`'s item at the index returned.
  std::size_t add(const ObjectRef& object, const char* interface, const char* method,
                  GVariant* arguments, const char* reply, int timeout = call_timeout_ms);
  std::size_t add_property(const ObjectRef& object, const char* interface, const char* name);
  // Sends what was queued and waits for every answer, in the order added;
  // nothing for a call that failed. Empties the queue.
  std::vector<Variant> run();
  // One call, made at once (with anything still queued); its answer.
  Variant call(const ObjectRef& object, const char* interface, const char* method,
               GVariant* arguments, const char* reply, int timeout = call_timeout_ms);

 private:
  struct Queued {
    ObjectRef object;
    const char* interface;
    const char* method;
    Variant arguments;
    const char* reply;
    int timeout;
  };
  struct Pending;
  struct Slot;
  static void answered(GObject* source, GAsyncResult* result, gpointer data);

  GDBusConnection* bus_;
  GMainContext* context_;
  std::vector<Queued> queue_;
  bool stalled_ = false;
};

// Readers of answers; nothing for an answer that is missing or of another type.
std::optional<std::vector<ObjectRef>> references_in(const Variant& answer);  // (a(so))
std::optional<ObjectRef> reference_in(GVariant* reference);  // (so), nothing for the null object
std::optional<std::uint32_t> unsigned_in(const Variant& answer);            // (u)
std::optional<StateSet> states_in(const Variant& answer);                   // (au)
std::optional<std::vector<std::string>> strings_in(const Variant& answer);  // (as)
std::optional<ScreenRect> extents_in(const Variant& answer);                // ((iiii)), screen
// A property's value out of (v), when it is of `type`.
Variant property_in(const Variant& answer, const GVariantType* type);

}  // namespace corvane::platform::linux_desktop
