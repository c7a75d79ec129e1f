// The element at a point by the toolkit's own hit test, and the frame
// checked in the round of the first call made to it.
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "atspi_elements.hpp"
#include "atspi_matches.hpp"

namespace corvane::platform::linux_desktop {

std::optional<std::pair<ObjectRef, std::vector<Variant>>> AtspiElements::frame_with(
    BusCalls& calls, std::uint32_t pid, const ScreenRect& rect,
    const std::function<void(const ObjectRef&)>& ask) {
  if (frame_ && frame_->pid == pid && frame_->rect == rect) {
    const ObjectRef cached = frame_->object;
    calls.add(cached, component_interface, "GetExtents",
              g_variant_new("(u)", guint32{ATSPI_COORD_TYPE_SCREEN}), "((iiii))");
    ask(cached);
    auto answers = calls.run();
    if (extents_in(answers[0]) == rect) {
      answers.erase(answers.begin());
      return std::pair{cached, std::move(answers)};
    }
  }
  frame_.reset();
  const auto found = frame_of(calls, pid, rect);
  if (!found) return std::nullopt;
  ask(*found);
  return std::pair{*found, calls.run()};
}

std::optional<PointElementWalk> AtspiElements::element_at(
    std::uint32_t pid, const ScreenRect& frame, ScreenPoint point, std::size_t limit,
    const std::optional<std::vector<std::int32_t>>& until, std::optional<ScreenRect> popup) {
  std::lock_guard lock(mutex_);
  GDBusConnection* connection = bus();
  if (!connection || limit == 0) return std::nullopt;
  BusCalls calls(connection, context_);
  const auto expected = [&](const ObjectRef& object) {
    return until && runtime_id_of_path(object.path.c_str()) == *until;
  };
  // What the walk up reads of the expected element, asked on the way down.
  struct Facts {
    ObjectRef object;
    Variant states, role;
  };
  std::optional<Facts> ahead;
  // One round of the way down: the hit test of `from` and of the objects
  // the last way down went through below it, all asked together; which of
  // their answers count is told by `follow`.
  std::vector<ObjectRef> chain;
  const auto ask_level = [&](const ObjectRef& from) {
    chain.assign(1, from);
    const auto known = std::ranges::find(last_way_, from);
    if (known != last_way_.end()) chain.insert(chain.end(), std::next(known), last_way_.end());
    for (const ObjectRef& object : chain) {
      calls.add(object, component_interface, "GetAccessibleAtPoint",
                g_variant_new("(iiu)", point.x, point.y, guint32{ATSPI_COORD_TYPE_SCREEN}),
                "((so))");
      if (expected(object)) {
        calls.add(object, accessible_interface, "GetState", nullptr, "(au)");
        calls.add(object, accessible_interface, "GetRole", nullptr, "(u)");
        calls.add_property(object, accessible_interface, "ChildCount");
      }
    }
  };
  std::vector<ObjectRef> way;
  // Goes down the answers of one round while each one's child is the next
  // object asked; the object to ask from next, or nothing at the bottom.
  const auto follow = [&](std::vector<Variant> answers) -> std::optional<ObjectRef> {
    std::size_t at = 0;
    for (std::size_t j = 0; j < chain.size(); ++j) {
      const ObjectRef& object = chain[j];
      way.push_back(object);
      std::optional<ObjectRef> child;
      if (answers[at]) {
        GVariant* reference = g_variant_get_child_value(answers[at].get(), 0);
        child = reference_in(reference);
        g_variant_unref(reference);
      }
      bool leaf = false;
      if (expected(object)) {
        ahead = Facts{object, std::move(answers[at + 1]), std::move(answers[at + 2])};
        const auto children = property_in(answers[at + 3], G_VARIANT_TYPE_INT32);
        leaf = children && g_variant_get_int32(children.get()) == 0;
        at += 4;
      } else {
        at += 1;
      }
      if ((!child || *child == object) && !leaf) child = showing_under(calls, object, point);
      if (!child || *child == object || way.size() >= max_depth) return std::nullopt;
      if (j + 1 == chain.size() || *child != chain[j + 1]) return child;
    }
    return std::nullopt;
  };
  // The frame is checked in the round of its own hit test.
  auto first = frame_with(calls, pid, frame, [&](const ObjectRef& object) {
    if (!popup) ask_level(object);
  });
  if (!first) return std::nullopt;
  const ObjectRef top = first->first;
  std::optional<ObjectRef> next;
  if (popup) {
    // The frame's own hit test answers with what lies under the popup: the
    // search starts at the element inside the popup that holds the point.
    way.push_back(top);
    next = showing_under(calls, top, point, popup);
    if (!next) return std::nullopt;
  } else {
    next = follow(std::move(first->second));
  }
  // Down to the deepest element that holds the point, by the toolkit's own
  // hit test one level at a time.
  while (next && !calls.stalled()) {
    ask_level(*next);
    next = follow(calls.run());
  }
  if (calls.stalled() || way.empty() || way.back() == top) return std::nullopt;
  last_way_ = way;
  // Then up, to the application at the top of the tree or to `until`: each
  // element's states and role, and its parent unless the walk ends there,
  // in one round.
  PointElementWalk walk;
  std::optional<ObjectRef> at = way.back();
  while (at && at->path != root_path && walk.size() < limit) {
    PointElement element;
    element.runtime_id = runtime_id_of_path(at->path.c_str());
    const bool last = walk.size() + 1 == limit || expected(*at);
    std::vector<Variant> answers;
    if (ahead && ahead->object == *at && last) {
      answers.push_back(std::move(ahead->states));
      answers.push_back(std::move(ahead->role));
      ahead.reset();
    } else {
      calls.add(*at, accessible_interface, "GetState", nullptr, "(au)");
      calls.add(*at, accessible_interface, "GetRole", nullptr, "(u)");
      if (!last) calls.add_property(*at, accessible_interface, "Parent");
      answers = calls.run();
    }
    const auto states = states_in(answers[0]);
    if (!states || has_state(*states, ATSPI_STATE_DEFUNCT)) {
      walk.push_back(std::nullopt);
      break;
    }
    element.pid = process_of(calls, at->bus);
    element.enabled =
        has_state(*states, ATSPI_STATE_ENABLED) && has_state(*states, ATSPI_STATE_SENSITIVE);
    if (const auto role = unsigned_in(answers[1]))
      element.password = *role == ATSPI_ROLE_PASSWORD_TEXT;
    walk.push_back(std::move(element));
    if (last) break;
    const auto parent = property_in(answers[2], G_VARIANT_TYPE("(so)"));
    at = parent ? reference_in(parent.get()) : std::nullopt;
  }
  return walk;
}

}  // namespace corvane::platform::linux_desktop
