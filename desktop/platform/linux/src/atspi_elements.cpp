#include "atspi_elements.hpp"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "atspi_roles.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";
constexpr const char* component_interface = "org.a11y.atspi.Component";
constexpr const char* text_interface = "org.a11y.atspi.Text";
constexpr const char* editable_text_interface = "org.a11y.atspi.EditableText";
constexpr const char* value_interface = "org.a11y.atspi.Value";
constexpr int call_timeout_ms = 2'000;
constexpr int bus_start_timeout_ms = 20'000;
constexpr std::size_t max_depth = 64;
constexpr std::size_t focus_search_limit = 4'096;
// A walk is no single look: while the application moves the focus, the old
// element can be read after it let go and the new one before it took over.
constexpr int focus_walks = 5;
constexpr auto focus_walk_pause = std::chrono::milliseconds(20);
// The longest value the assistant is shown, in characters.
constexpr gint max_value_characters = 2'048;

struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// One object on the accessibility bus.
struct ObjectRef {
  std::string bus;
  std::string path;
};

using StateSet = std::array<std::uint32_t, 2>;

bool has_state(const StateSet& states, AtspiStateType state) {
  const auto bit = static_cast<unsigned>(state);
  return bit < 64 && (states[bit / 32] >> (bit % 32) & 1u) != 0;
}

// The calls of one walk. After one call timed out, every later one fails
// at once: the application is not answering.
class BusReader {
 public:
  explicit BusReader(GDBusConnection* bus) : bus_(bus) {}
  bool stalled() const { return stalled_; }

  Variant call(const ObjectRef& object, const char* interface, const char* method,
               GVariant* arguments, const char* reply, int timeout = call_timeout_ms) {
    if (arguments) g_variant_ref_sink(arguments);
    const Variant owned_arguments(arguments);
    if (stalled_) return nullptr;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        bus_, object.bus.c_str(), object.path.c_str(), interface, method, arguments,
        G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &error);
    if (error) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) stalled_ = true;
      g_error_free(error);
    }
    return Variant(answer);
  }

  Variant property(const ObjectRef& object, const char* interface, const char* name) {
    const auto answer = call(object, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", interface, name), "(v)");
    if (!answer) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(answer.get(), "(v)", &value);
    return Variant(value);
  }

  std::optional<std::vector<ObjectRef>> children(const ObjectRef& object,
                                                 int timeout = call_timeout_ms) {
    const auto answer =
        call(object, accessible_interface, "GetChildren", nullptr, "(a(so))", timeout);
    if (!answer) return std::nullopt;
    std::vector<ObjectRef> found;
    GVariantIter* items = nullptr;
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(answer.get(), "(a(so))", &items);
    while (g_variant_iter_loop(items, "(&s&o)", &bus, &path)) found.push_back({bus, path});
    g_variant_iter_free(items);
    return found;
  }

  std::optional<std::uint32_t> process_of(const std::string& bus_name) {
    const auto answer =
        call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)");
    if (!answer) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(answer.get(), "(u)", &pid);
    return pid;
  }

  std::optional<std::uint32_t> role(const ObjectRef& object) {
    const auto answer = call(object, accessible_interface, "GetRole", nullptr, "(u)");
    if (!answer) return std::nullopt;
    guint32 role = 0;
    g_variant_get(answer.get(), "(u)", &role);
    return role;
  }

  std::optional<StateSet> states(const ObjectRef& object) {
    const auto answer = call(object, accessible_interface, "GetState", nullptr, "(au)");
    if (!answer) return std::nullopt;
    StateSet states{};
    GVariantIter* words = nullptr;
    guint32 word = 0;
    g_variant_get(answer.get(), "(au)", &words);
    for (std::size_t i = 0; g_variant_iter_next(words, "u", &word); ++i)
      if (i < states.size()) states[i] = word;
    g_variant_iter_free(words);
    return states;
  }

  std::optional<std::vector<std::string>> interfaces(const ObjectRef& object) {
    const auto answer = call(object, accessible_interface, "GetInterfaces", nullptr, "(as)");
    if (!answer) return std::nullopt;
    std::vector<std::string> names;
    GVariantIter* items = nullptr;
    const gchar* name = nullptr;
    g_variant_get(answer.get(), "(as)", &items);
    while (g_variant_iter_loop(items, "&s", &name)) names.emplace_back(name);
    g_variant_iter_free(items);
    return names;
  }

  std::optional<std::string> name(const ObjectRef& object) {
    const auto value = property(object, accessible_interface, "Name");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
  }

  std::optional<ScreenRect> extents(const ObjectRef& object) {
    const auto answer = call(object, component_interface, "GetExtents",
                             g_variant_new("(u)", guint32{ATSPI_COORD_TYPE_SCREEN}), "((iiii))");
    if (!answer) return std::nullopt;
    gint32 x = 0, y = 0, width = 0, height = 0;
    g_variant_get(answer.get(), "((iiii))", &x, &y, &width, &height);
    const auto far = [](gint32 origin, gint32 length) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(
          std::int64_t{origin} + length, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()));
    };
    return ScreenRect{x, y, far(x, width), far(y, height)};
  }

  // The text's first characters, at most `max_value_characters` of them.
  std::optional<std::string> text(const ObjectRef& object) {
    const auto count = property(object, text_interface, "CharacterCount");
    if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const gint end = std::clamp(g_variant_get_int32(count.get()), 0, max_value_characters);
    const auto answer =
        call(object, text_interface, "GetText", g_variant_new("(ii)", 0, end), "(s)");
    if (!answer) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(answer.get(), "(&s)", &text);
    return std::string(text);
  }

  std::optional<std::string> current_value(const ObjectRef& object) {
    const auto value = property(object, value_interface, "CurrentValue");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
    char digits[32];
    const auto written =
        std::to_chars(std::begin(digits), std::end(digits), g_variant_get_double(value.get()));
    return std::string(digits, written.ptr);
  }

 private:
  GDBusConnection* bus_;
  bool stalled_ = false;
};

// Every bus client of process `pid`.
std::vector<ObjectRef> applications_of(BusReader& reader, std::uint32_t pid) {
  std::vector<ObjectRef> found;
  const auto applications = reader.children({registry_name, root_path}, bus_start_timeout_ms)
                                .value_or(std::vector<ObjectRef>{});
  for (const auto& application : applications)
    if (reader.process_of(application.bus) == pid) found.push_back(application);
  return found;
}

std::optional<ObjectRef> frame_of(BusReader& reader, std::uint32_t pid, const ScreenRect& rect) {
  for (const auto& application : applications_of(reader, pid))
    for (const auto& frame : reader.children(application).value_or(std::vector<ObjectRef>{}))
      if (reader.extents(frame) == rect) return frame;
  return std::nullopt;
}

std::optional<ElementFacts> read_facts(BusReader& reader, const ObjectRef& object) {
  // Without its states an object is gone, or never answers.
  const auto states = reader.states(object);
  if (!states || has_state(*states, ATSPI_STATE_DEFUNCT)) return std::nullopt;
  ElementFacts facts;
  facts.runtime_id = runtime_id_of_path(object.path.c_str());
  facts.offscreen = !has_state(*states, ATSPI_STATE_SHOWING);
  facts.enabled =
      has_state(*states, ATSPI_STATE_ENABLED) && has_state(*states, ATSPI_STATE_SENSITIVE);
  if (const auto role = reader.role(object)) {
    facts.password = *role == ATSPI_ROLE_PASSWORD_TEXT;
    facts.control_type = control_type_of_role(*role);
  }
  facts.name = reader.name(object);
  const auto interfaces = reader.interfaces(object).value_or(std::vector<std::string>{});
  const auto offers = [&](std::string_view name) {
    return std::ranges::find(interfaces, name) != interfaces.end();
  };
  if (offers(component_interface)) facts.rect = reader.extents(object);
  if (offers(editable_text_interface) && offers(text_interface))
    facts.value = reader.text(object);
  else if (offers(value_interface))
    facts.value = reader.current_value(object);
  return facts;
}

constexpr const char* null_path = "/org/a11y/atspi/null";

std::optional<ObjectRef> object_of(GVariant* reference) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reference, "(&s&o)", &bus, &path);
  if (std::string_view(path) == null_path) return std::nullopt;
  return ObjectRef{bus, path};
}

// The child of `object` at the screen point; nothing when none is there.
std::optional<ObjectRef> child_at(BusReader& reader, const ObjectRef& object, ScreenPoint point) {
  const auto answer = reader.call(object, component_interface, "GetAccessibleAtPoint",
                                  g_variant_new("(iiu)", point.x, point.y, 0u), "((so))");
  if (!answer) return std::nullopt;
  GVariant* reference = g_variant_get_child_value(answer.get(), 0);
  auto found = object_of(reference);
  g_variant_unref(reference);
  return found;
}

std::optional<ObjectRef> parent_of(BusReader& reader, const ObjectRef& object) {
  const auto value = reader.property(object, accessible_interface, "Parent");
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) return std::nullopt;
  return object_of(value.get());
}

std::optional<PointElement> point_facts(BusReader& reader, const ObjectRef& object) {
  const auto states = reader.states(object);
  if (!states || has_state(*states, ATSPI_STATE_DEFUNCT)) return std::nullopt;
  PointElement element;
  element.pid = reader.process_of(object.bus);
  element.enabled =
      has_state(*states, ATSPI_STATE_ENABLED) && has_state(*states, ATSPI_STATE_SENSITIVE);
  if (const auto role = reader.role(object)) element.password = *role == ATSPI_ROLE_PASSWORD_TEXT;
  element.runtime_id = runtime_id_of_path(object.path.c_str());
  return element;
}

// Depth first from `top`'s children, as a reader goes through a window;
// `visit` says whether to go on (and whether to look below the object).
struct Visit {
  bool go_on = true;
  bool descend = true;
};

template <class Visitor>
bool walk_below(BusReader& reader, const ObjectRef& top, std::size_t limit, Visitor visit) {
  auto first = reader.children(top);
  if (!first) return false;
  std::vector<std::pair<ObjectRef, std::size_t>> pending;
  for (auto child = first->rbegin(); child != first->rend(); ++child)
    pending.emplace_back(std::move(*child), 1);
  for (std::size_t visited = 0; !pending.empty() && visited < limit && !reader.stalled();
       ++visited) {
    auto [object, depth] = std::move(pending.back());
    pending.pop_back();
    const Visit next = visit(object);
    if (!next.go_on) break;
    if (!next.descend || depth >= max_depth) continue;
    // Children that cannot be listed leave this object a leaf.
    auto children = reader.children(object).value_or(std::vector<ObjectRef>{});
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      pending.emplace_back(std::move(*child), depth + 1);
  }
  return true;
}

}  // namespace

RuntimeIdRead runtime_id_of_path(const char* path) {
  if (!path) return std::unexpected(RuntimeIdFailure::unreadable);
  std::vector<std::int32_t> numbers;
  const std::string_view text = path;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    if (!segment.empty() && segment.find_first_not_of("0123456789") == std::string_view::npos) {
      std::int32_t number = 0;
      const auto read = std::from_chars(segment.data(), segment.data() + segment.size(), number);
      if (read.ec != std::errc()) return std::unexpected(RuntimeIdFailure::invalid);
      numbers.push_back(number);
    }
    start = end + 1;
  }
  if (numbers.empty()) return std::unexpected(RuntimeIdFailure::missing);
  return numbers;
}

AtspiElements::~AtspiElements() {
  if (bus_) g_object_unref(bus_);
}

bool AtspiElements::reachable() {
  std::lock_guard lock(mutex_);
  return bus() != nullptr;
}

GDBusConnection* AtspiElements::bus() {
  if (bus_ && !g_dbus_connection_is_closed(bus_)) return bus_;
  if (bus_) g_object_unref(std::exchange(bus_, nullptr));
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return nullptr;
  // The accessibility bus is started on demand by the session bus.
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, bus_start_timeout_ms, nullptr, nullptr);
  g_object_unref(session);
  if (!reply) return nullptr;
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_variant_unref(reply);
  if (bus_) g_dbus_connection_set_exit_on_close(bus_, FALSE);
  return bus_;
}

std::expected<ElementList, ElementTreeFailure> AtspiElements::element_tree(std::uint32_t pid,
                                                                           const ScreenRect& frame,
                                                                           std::size_t limit) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return std::unexpected(ElementTreeFailure::root_unreadable);
  BusReader reader(connection);
  const auto root = frame_of(reader, pid, frame);
  if (!root) return std::unexpected(ElementTreeFailure::root_unreadable);
  ElementList elements;
  const bool listed = walk_below(reader, *root, limit, [&](const ObjectRef& object) {
    elements.push_back(read_facts(reader, object));
    return Visit{};
  });
  if (!listed || reader.stalled()) return std::unexpected(ElementTreeFailure::descendants_unlisted);
  return elements;
}

std::optional<FocusedElement> AtspiElements::focused_element(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  BusReader reader(connection);
  std::optional<FocusedElement> found;
  for (int walk = 0; !found && walk < focus_walks; ++walk) {
    if (walk > 0) std::this_thread::sleep_for(focus_walk_pause);
    for (const auto& application : applications_of(reader, pid)) {
      walk_below(reader, application, focus_search_limit, [&](const ObjectRef& object) {
        const auto states = reader.states(object);
        // Only what shows can have the focus.
        if (!states || !has_state(*states, ATSPI_STATE_SHOWING)) return Visit{true, false};
        if (!has_state(*states, ATSPI_STATE_FOCUSED)) return Visit{};
        const auto role = reader.role(object);
        found = FocusedElement{
            pid, role ? std::optional(*role == ATSPI_ROLE_PASSWORD_TEXT) : std::nullopt,
            runtime_id_of_path(object.path.c_str())};
        return Visit{false, false};
      });
      if (found) break;
    }
  }
  return found;
}

std::optional<PointElementWalk> AtspiElements::element_at(std::uint32_t pid,
                                                          const ScreenRect& frame,
                                                          ScreenPoint point, std::size_t limit) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection || limit == 0) return std::nullopt;
  BusReader reader(connection);
  const auto top = frame_of(reader, pid, frame);
  if (!top) return std::nullopt;
  // Down to the deepest element that holds the point.
  ObjectRef deepest = *top;
  for (std::size_t depth = 0; depth < max_depth; ++depth) {
    const auto child = child_at(reader, deepest, point);
    if (!child || (child->bus == deepest.bus && child->path == deepest.path)) break;
    deepest = *child;
  }
  if (reader.stalled() || (deepest.bus == top->bus && deepest.path == top->path))
    return std::nullopt;
  // Then up, to the application at the top of the tree.
  PointElementWalk walk;
  std::optional<ObjectRef> at = deepest;
  while (at && at->path != root_path && walk.size() < limit) {
    const auto facts = point_facts(reader, *at);
    walk.push_back(facts);
    if (!facts) break;
    at = parent_of(reader, *at);
  }
  return walk;
}

}  // namespace corvane::platform::linux_desktop
