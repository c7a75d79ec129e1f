#include "atspi_elements.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "atspi_bus_calls.hpp"
#include "atspi_matches.hpp"
#include "atspi_roles.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr int bus_start_timeout_ms = 20'000;
// GTK lets the focus go and takes it again while keys arrive from the
// program's own keyboard: a read that finds no focused element is made
// again, briefly, before none counts.
constexpr int focus_reads = 8;
constexpr auto focus_read_pause = std::chrono::milliseconds(15);
// The longest value the assistant is shown, in characters.
constexpr gint max_value_characters = 2'048;
bool offers(const std::vector<std::string>& interfaces, std::string_view name) {
  return std::ranges::find(interfaces, name) != interfaces.end();
}

// What three more matches below the frame tell of all its showing
// elements at once: which are enabled, which are editable texts and which
// values.
struct SharedFacts {
  std::optional<std::unordered_set<std::string>> enabled, text, value;
};

// Queues the three matches below `top`, in the order `shared_facts_in` reads them.
void ask_shared_facts(BusCalls& calls, const ObjectRef& top, std::size_t limit) {
  add_match(calls, top,
            rule_with_states({ATSPI_STATE_SHOWING, ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE}),
            limit);
  add_match(calls, top, rule_with_states({ATSPI_STATE_SHOWING}, {"editabletext", "text"}), limit);
  add_match(calls, top, rule_with_states({ATSPI_STATE_SHOWING}, {"value"}), limit);
}

// The three sets from the answers at `first` on, or nothing when one could not be had.
std::optional<SharedFacts> shared_facts_in(const std::vector<Variant>& answers, std::size_t first) {
  const auto paths = [&](std::size_t at) -> std::optional<std::unordered_set<std::string>> {
    const auto found = references_in(answers[first + at]);
    if (!found) return std::nullopt;
    std::unordered_set<std::string> set;
    for (const auto& object : *found) set.insert(object.path);
    return set;
  };
  SharedFacts shared{paths(0), paths(1), paths(2)};
  if (!shared.enabled || !shared.text || !shared.value) return std::nullopt;
  return shared;
}

// Depth first below `top`, into showing objects only, as a reader goes
// through a window; for a toolkit without Collection. `visit` says whether
// to go on. False when `top`'s children cannot be listed.
template <class Visitor>
bool showing_below(BusCalls& calls, const ObjectRef& top, std::size_t limit, Visitor visit) {
  const auto first =
      references_in(calls.call(top, accessible_interface, "GetChildren", nullptr, "(a(so))"));
  if (!first) return false;
  std::vector<std::pair<ObjectRef, std::size_t>> pending;
  for (auto child = first->rbegin(); child != first->rend(); ++child)
    pending.emplace_back(*child, 1);
  for (std::size_t visited = 0; !pending.empty() && visited < limit && !calls.stalled();) {
    auto [object, depth] = std::move(pending.back());
    pending.pop_back();
    calls.add(object, accessible_interface, "GetState", nullptr, "(au)");
    calls.add(object, accessible_interface, "GetChildren", nullptr, "(a(so))");
    const auto answers = calls.run();
    const auto states = states_in(answers[0]);
    if (!states || !has_state(*states, ATSPI_STATE_SHOWING)) continue;
    ++visited;
    if (!visit(object, *states)) break;
    if (depth >= max_depth) continue;
    // Children that cannot be listed leave this object a leaf.
    const auto children = references_in(answers[1]).value_or(std::vector<ObjectRef>{});
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      pending.emplace_back(*child, depth + 1);
  }
  return true;
}

// The showing objects below `top` in `state`, in the tree's order, at most
// `limit`; nothing when they cannot be listed.
std::optional<std::vector<ObjectRef>> showing_in_state(BusCalls& calls, const ObjectRef& top,
                                                       AtspiStateType state, std::size_t limit) {
  auto found = matches_below(calls, top, {state, ATSPI_STATE_SHOWING}, limit);
  if (found || calls.stalled()) return found;
  found.emplace();
  if (!showing_below(calls, top, search_limit,
                     [&](const ObjectRef& object, const StateSet& states) {
                       if (has_state(states, state)) found->push_back(object);
                       return found->size() < limit;
                     }))
    found.reset();
  return found;
}

// The facts of every object, read in three rounds: what every element has,
// then the size of a text or a value, then the text itself. A password
// text's text is never asked for, nor is one whose role is unknown. With
// `shared_below`, the objects are the showing ones a match below it listed:
// the matches of their shared facts go out in the first round and their
// states and interfaces need no call of their own; nothing when one of
// those matches could not be had. Calls queued before go out in the first
// round too; their answers are left in `earlier`.
std::optional<ElementList> read_facts(BusCalls& calls, const std::vector<ObjectRef>& objects,
                                      const ObjectRef* shared_below, std::size_t limit,
                                      std::vector<Variant>* earlier = nullptr) {
  const std::size_t ahead = calls.queued();
  if (shared_below) ask_shared_facts(calls, *shared_below, limit);
  constexpr std::size_t per_object = 5;
  constexpr std::size_t none = SIZE_MAX;
  std::vector<std::array<std::size_t, per_object>> asked(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const ObjectRef& object = objects[i];
    asked[i].fill(none);
    if (!shared_below)
      asked[i][0] = calls.add(object, accessible_interface, "GetState", nullptr, "(au)");
    asked[i][1] = calls.add(object, accessible_interface, "GetRole", nullptr, "(u)");
    asked[i][2] = calls.add_property(object, accessible_interface, "Name");
    if (!shared_below)
      asked[i][3] = calls.add(object, accessible_interface, "GetInterfaces", nullptr, "(as)");
    asked[i][4] = calls.add(object, component_interface, "GetExtents",
                            g_variant_new("(u)", guint32{ATSPI_COORD_TYPE_SCREEN}), "((iiii))");
  }
  auto first = calls.run();
  if (earlier)
    earlier->assign(std::make_move_iterator(first.begin()),
                    std::make_move_iterator(first.begin() + static_cast<std::ptrdiff_t>(ahead)));
  SharedFacts shared;
  if (shared_below) {
    auto found = shared_facts_in(first, ahead);
    if (!found) return std::nullopt;
    shared = std::move(*found);
  }
  ElementList elements(objects.size());
  enum class Holds { nothing, text, value };
  std::vector<Holds> holds(objects.size(), Holds::nothing);
  std::vector<std::size_t> sized(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto answer = [&](std::size_t which) -> const Variant& { return first[asked[i][which]]; };
    const std::string& path = objects[i].path;
    ElementFacts facts;
    facts.runtime_id = runtime_id_of_path(path.c_str());
    if (shared.enabled) {
      facts.offscreen = false;
      facts.enabled = shared.enabled->contains(path);
    } else {
      // Without its states an object is gone, or never answers.
      const auto states = states_in(answer(0));
      if (!states || has_state(*states, ATSPI_STATE_DEFUNCT)) continue;
      facts.offscreen = !has_state(*states, ATSPI_STATE_SHOWING);
      facts.enabled =
          has_state(*states, ATSPI_STATE_ENABLED) && has_state(*states, ATSPI_STATE_SENSITIVE);
    }
    const auto role = unsigned_in(answer(1));
    if (role) {
      facts.password = *role == ATSPI_ROLE_PASSWORD_TEXT;
      facts.control_type = control_type_of_role(*role);
    }
    if (const auto name = property_in(answer(2), G_VARIANT_TYPE_STRING))
      facts.name = std::string(g_variant_get_string(name.get(), nullptr));
    facts.rect = extents_in(answer(4));
    // Gone, or never answering: nothing of it could be read.
    if (shared.enabled && !role && !facts.name && !facts.rect) continue;
    std::vector<std::string> interfaces;
    if (asked[i][3] != none) interfaces = strings_in(answer(3)).value_or(interfaces);
    const bool text = shared.text ? shared.text->contains(path)
                                  : offers(interfaces, editable_text_interface) &&
                                        offers(interfaces, text_interface);
    const bool value =
        shared.value ? shared.value->contains(path) : offers(interfaces, value_interface);
    if (facts.password == false) {
      if (text) {
        holds[i] = Holds::text;
        sized[i] = calls.add_property(objects[i], text_interface, "CharacterCount");
      } else if (value) {
        holds[i] = Holds::value;
        sized[i] = calls.add_property(objects[i], value_interface, "CurrentValue");
      }
    }
    elements[i] = std::move(facts);
  }
  const auto second = calls.run();
  std::vector<std::size_t> texts(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (holds[i] == Holds::value) {
      const auto value = property_in(second[sized[i]], G_VARIANT_TYPE_DOUBLE);
      if (!value) continue;
      char digits[32];
      const auto written =
          std::to_chars(std::begin(digits), std::end(digits), g_variant_get_double(value.get()));
      elements[i]->value = std::string(digits, written.ptr);
    } else if (holds[i] == Holds::text) {
      const auto count = property_in(second[sized[i]], G_VARIANT_TYPE_INT32);
      if (!count) {
        holds[i] = Holds::nothing;
        continue;
      }
      const gint end = std::clamp(g_variant_get_int32(count.get()), 0, max_value_characters);
      texts[i] =
          calls.add(objects[i], text_interface, "GetText", g_variant_new("(ii)", 0, end), "(s)");
    }
  }
  const auto third = calls.run();
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (holds[i] != Holds::text || !third[texts[i]]) continue;
    if (!g_variant_is_of_type(third[texts[i]].get(), G_VARIANT_TYPE("(s)"))) continue;
    const gchar* text = nullptr;
    g_variant_get(third[texts[i]].get(), "(&s)", &text);
    elements[i]->value = std::string(text);
  }
  return elements;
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

AtspiElements::AtspiElements() : context_(g_main_context_new()) {}

AtspiElements::~AtspiElements() {
  if (bus_) g_object_unref(bus_);
  g_main_context_unref(context_);
}

bool AtspiElements::reachable() {
  std::lock_guard lock(mutex_);
  return bus() != nullptr;
}

GDBusConnection* AtspiElements::bus() {
  if (bus_ && !g_dbus_connection_is_closed(bus_)) return bus_;
  if (bus_) g_object_unref(std::exchange(bus_, nullptr));
  // Names and objects of another bus mean nothing on the new one.
  processes_.clear();
  frame_.reset();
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

std::optional<std::uint32_t> AtspiElements::process_of(BusCalls& calls,
                                                       const std::string& bus_name) {
  if (const auto known = processes_.find(bus_name); known != processes_.end()) return known->second;
  const auto pid = unsigned_in(calls.call({"org.freedesktop.DBus", "/org/freedesktop/DBus"},
                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                          g_variant_new("(s)", bus_name.c_str()), "(u)"));
  if (pid) processes_.emplace(bus_name, *pid);
  return pid;
}

std::vector<ObjectRef> AtspiElements::applications_of(BusCalls& calls, std::uint32_t pid) {
  const auto applications =
      references_in(calls.call({registry_name, root_path}, accessible_interface, "GetChildren",
                               nullptr, "(a(so))", bus_start_timeout_ms))
          .value_or(std::vector<ObjectRef>{});
  std::vector<std::size_t> asked(applications.size(), SIZE_MAX);
  for (std::size_t i = 0; i < applications.size(); ++i)
    if (!processes_.contains(applications[i].bus))
      asked[i] = calls.add({"org.freedesktop.DBus", "/org/freedesktop/DBus"},
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                           g_variant_new("(s)", applications[i].bus.c_str()), "(u)");
  const auto answers = calls.run();
  std::vector<ObjectRef> found;
  for (std::size_t i = 0; i < applications.size(); ++i) {
    if (asked[i] != SIZE_MAX)
      if (const auto read = unsigned_in(answers[asked[i]]))
        processes_.emplace(applications[i].bus, *read);
    const auto known = processes_.find(applications[i].bus);
    if (known != processes_.end() && known->second == pid) found.push_back(applications[i]);
  }
  return found;
}

std::optional<ObjectRef> AtspiElements::frame_of(BusCalls& calls, std::uint32_t pid,
                                                 const ScreenRect& rect) {
  const auto extents_call = [&](const ObjectRef& object) {
    return calls.add(object, component_interface, "GetExtents",
                     g_variant_new("(u)", guint32{ATSPI_COORD_TYPE_SCREEN}), "((iiii))");
  };
  if (frame_ && frame_->pid == pid && frame_->rect == rect) {
    extents_call(frame_->object);
    if (extents_in(calls.run().front()) == rect) return frame_->object;
  }
  frame_.reset();
  const auto applications = applications_of(calls, pid);
  for (const auto& application : applications)
    calls.add(application, accessible_interface, "GetChildren", nullptr, "(a(so))");
  std::vector<ObjectRef> frames;
  for (const auto& children : calls.run())
    for (auto& frame : references_in(children).value_or(std::vector<ObjectRef>{}))
      frames.push_back(std::move(frame));
  for (const auto& frame : frames) extents_call(frame);
  const auto extents = calls.run();
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (extents_in(extents[i]) == rect) {
      frame_ = CachedFrame{pid, rect, frames[i]};
      return frames[i];
    }
  return std::nullopt;
}

std::expected<ElementList, ElementTreeFailure> AtspiElements::element_tree(std::uint32_t pid,
                                                                           const ScreenRect& frame,
                                                                           std::size_t limit) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return std::unexpected(ElementTreeFailure::root_unreadable);
  BusCalls calls(connection, context_);
  // The showing elements are listed in the round that checks the frame.
  auto first = frame_with(calls, pid, frame, [&](const ObjectRef& root) {
    add_match(calls, root, rule_with_states({ATSPI_STATE_SHOWING}), limit);
  });
  if (!first) return std::unexpected(ElementTreeFailure::root_unreadable);
  return tree_below(calls, first->first, references_in(first->second.front()), limit);
}

std::expected<ElementList, ElementTreeFailure> AtspiElements::elements_by_id(
    std::uint32_t pid, const ScreenRect& frame,
    std::span<const std::vector<std::int32_t>> runtime_ids) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return std::unexpected(ElementTreeFailure::root_unreadable);
  BusCalls calls(connection, context_);
  const auto known_objects = [&]() -> std::optional<std::vector<ObjectRef>> {
    if (!frame_ || frame_->pid != pid || frame_->rect != frame) return std::nullopt;
    std::vector<ObjectRef> objects;
    for (const auto& id : runtime_ids) {
      const auto known = frame_->objects.find(id);
      if (known == frame_->objects.end()) return std::nullopt;
      objects.push_back(known->second);
    }
    return objects;
  };
  if (const auto objects = known_objects()) {
    // Each read whole, as the tree's fallback reads an element, in the
    // round that checks the frame is still the window's.
    calls.add(frame_->object, component_interface, "GetExtents",
              g_variant_new("(u)", guint32{ATSPI_COORD_TYPE_SCREEN}), "((iiii))");
    std::vector<Variant> check;
    auto elements = read_facts(calls, *objects, nullptr, 0, &check);
    if (calls.stalled()) return std::unexpected(ElementTreeFailure::descendants_unlisted);
    if (extents_in(check.front()) == frame) return std::move(*elements);
    frame_.reset();
  }
  const auto root = frame_of(calls, pid, frame);
  if (!root) return std::unexpected(ElementTreeFailure::root_unreadable);
  // An element the last tree read did not list, or a frame found afresh:
  // the tree is read again.
  const auto tree = tree_below(
      calls, *root, matches_below(calls, *root, {ATSPI_STATE_SHOWING}, search_limit), search_limit);
  if (!tree) return tree;
  ElementList found;
  for (const auto& id : runtime_ids) {
    const auto same = std::ranges::find_if(*tree, [&](const std::optional<ElementFacts>& facts) {
      return facts && facts->runtime_id && *facts->runtime_id == id;
    });
    found.push_back(same == tree->end() ? std::nullopt : *same);
  }
  return found;
}

std::expected<ElementList, ElementTreeFailure> AtspiElements::tree_below(
    BusCalls& calls, const ObjectRef& root, std::optional<std::vector<ObjectRef>> objects,
    std::size_t limit) {
  const bool listed_by_match = objects.has_value();
  if (!objects && !calls.stalled()) {
    objects.emplace();
    if (!showing_below(calls, root, limit, [&](const ObjectRef& object, const StateSet&) {
          objects->push_back(object);
          return true;
        }))
      objects.reset();
  }
  if (!objects || calls.stalled()) return std::unexpected(ElementTreeFailure::descendants_unlisted);
  if (objects->size() > limit) objects->resize(limit);
  auto elements = read_facts(calls, *objects, listed_by_match ? &root : nullptr, limit);
  // Without the shared facts every element is read whole.
  if (!elements) elements = read_facts(calls, *objects, nullptr, limit);
  if (calls.stalled()) return std::unexpected(ElementTreeFailure::descendants_unlisted);
  frame_->objects.clear();
  for (const ObjectRef& object : *objects)
    if (const auto id = runtime_id_of_path(object.path.c_str()))
      frame_->objects.emplace(*id, object);
  return std::move(*elements);
}

std::optional<FocusedElement> AtspiElements::focused_element(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  BusCalls calls(connection, context_);
  std::optional<FocusedElement> found;
  for (int read = 0; !found && read < focus_reads && !calls.stalled(); ++read) {
    if (read > 0) std::this_thread::sleep_for(focus_read_pause);
    found = focused_in(calls, pid);
  }
  return found;
}

std::optional<FocusedElement> AtspiElements::focused_in(BusCalls& calls, std::uint32_t pid) {
  for (const auto& application : applications_of(calls, pid)) {
    const auto focused = showing_in_state(calls, application, ATSPI_STATE_FOCUSED, 1);
    if (!focused || focused->empty()) continue;
    const ObjectRef& object = focused->front();
    const auto role =
        unsigned_in(calls.call(object, accessible_interface, "GetRole", nullptr, "(u)"));
    return FocusedElement{pid,
                          role ? std::optional(*role == ATSPI_ROLE_PASSWORD_TEXT) : std::nullopt,
                          runtime_id_of_path(object.path.c_str())};
  }
  return std::nullopt;
}

std::optional<FocusedElement> AtspiElements::menu_selection(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection) return std::nullopt;
  BusCalls calls(connection, context_);
  for (const auto& application : applications_of(calls, pid)) {
    const auto selected = showing_in_state(calls, application, ATSPI_STATE_SELECTED, search_limit);
    if (!selected) continue;
    for (const ObjectRef& object : *selected)
      calls.add(object, accessible_interface, "GetRole", nullptr, "(u)");
    const auto roles = calls.run();
    // A menu's selected entry comes after the entry of the menu that holds
    // it: the last one is the deepest.
    for (std::size_t i = selected->size(); i-- > 0;)
      if (const auto role = unsigned_in(roles[i]); role && is_menu_role(*role))
        return FocusedElement{pid, false, runtime_id_of_path((*selected)[i].path.c_str())};
  }
  return std::nullopt;
}

}  // namespace corvane::platform::linux_desktop
