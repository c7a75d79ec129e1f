#include "atspi_matches.hpp"

#include <algorithm>

namespace corvane::platform::linux_desktop {
namespace {

// Collection's match types and its sort order of the tree's own order.
constexpr gint32 match_all = 1;
constexpr guint32 canonical_order = 1;

}  // namespace

GVariant* rule_with_states(std::initializer_list<AtspiStateType> states,
                           std::initializer_list<const char*> interfaces) {
  StateSet words{};
  for (const AtspiStateType state : states) {
    const auto bit = static_cast<unsigned>(state);
    words[bit / 32] |= 1u << (bit % 32);
  }
  GVariantBuilder state_words;
  g_variant_builder_init(&state_words, G_VARIANT_TYPE("ai"));
  for (const std::uint32_t word : words)
    g_variant_builder_add(&state_words, "i", static_cast<gint32>(word));
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  for (const char* name : interfaces) g_variant_builder_add(&names, "s", name);
  return g_variant_new("(aiia{ss}iaiiasib)", &state_words, match_all, nullptr, match_all, nullptr,
                       match_all, &names, match_all, FALSE);
}

std::size_t add_match(BusCalls& calls, const ObjectRef& top, GVariant* rule, std::size_t limit) {
  const auto count = static_cast<gint32>(std::min<std::size_t>(limit, 1'000'000));
  return calls.add(top, collection_interface, "GetMatches",
                   g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, canonical_order, count, TRUE),
                   "(a(so))");
}

std::optional<std::vector<ObjectRef>> matches_below(BusCalls& calls, const ObjectRef& top,
                                                    std::initializer_list<AtspiStateType> states,
                                                    std::size_t limit) {
  add_match(calls, top, rule_with_states(states), limit);
  return references_in(calls.run().back());
}

std::optional<ObjectRef> showing_under(BusCalls& calls, const ObjectRef& top, ScreenPoint point,
                                       std::optional<ScreenRect> within) {
  const auto below = matches_below(calls, top, {ATSPI_STATE_SHOWING}, search_limit);
  if (!below || below->empty()) return std::nullopt;
  for (const ObjectRef& object : *below)
    calls.add(object, component_interface, "GetExtents",
              g_variant_new("(u)", guint32{ATSPI_COORD_TYPE_SCREEN}), "((iiii))");
  const auto extents = calls.run();
  for (std::size_t i = below->size(); i-- > 0;) {
    const auto rect = extents_in(extents[i]);
    if (!rect || !(rect->left <= point.x && point.x < rect->right && rect->top <= point.y &&
                   point.y < rect->bottom))
      continue;
    if (within && !(within->left <= rect->left && rect->right <= within->right &&
                    within->top <= rect->top && rect->bottom <= within->bottom))
      continue;
    return (*below)[i];
  }
  return std::nullopt;
}

}  // namespace corvane::platform::linux_desktop
