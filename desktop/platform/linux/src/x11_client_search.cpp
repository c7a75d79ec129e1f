#include "x11_client_search.hpp"

#include "x11_xcb_replies.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// How many levels below a frame its client window is looked for.
constexpr int client_depth = 4;

// One level of the search for every search still under way: the children
// of the level before are asked all at once.
void search_level(xcb_connection_t* c, const X11ComputerDesktop::Connection& x,
                  std::vector<ClientSearch>& searches, bool last) {
  std::vector<std::vector<AskedBelow>> asked(searches.size());
  for (std::size_t t = 0; t < searches.size(); ++t) {
    if (searches[t].dropped || searches[t].client != 0) continue;
    for (const SeenBelow& parent : searches[t].parents) {
      if (parent.tree_failed) break;
      for (const Window child : parent.children) asked[t].push_back(ask_below(c, x, child, !last));
    }
  }
  for (std::size_t t = 0; t < searches.size(); ++t) {
    ClientSearch& search = searches[t];
    if (search.dropped || search.client != 0) continue;
    std::vector<SeenBelow> level;
    for (const AskedBelow& one : asked[t]) level.push_back(collect_below(c, one));
    auto next = level.begin();
    for (const SeenBelow& parent : search.parents) {
      if (parent.tree_failed) {
        search.dropped = true;
        break;
      }
      for (std::size_t i = 0; i < parent.children.size() && !search.dropped && search.client == 0;
           ++i, ++next) {
        if (next->state_failed)
          search.dropped = true;
        else if (next->has_state)
          search.client = next->window;
      }
      if (search.dropped || search.client != 0) break;
    }
    search.parents = std::move(level);
    // No window below it has WM_STATE: no window manager frames it.
    if (last && search.client == 0) search.client = search.window;
  }
}

}  // namespace

AskedBelow ask_below(xcb_connection_t* c, const X11ComputerDesktop::Connection& x, Window window,
                     bool with_tree) {
  AskedBelow asked{window, ask_property(c, window, x.wm_state, 0), std::nullopt};
  if (with_tree) asked.tree = xcb_query_tree(c, static_cast<xcb_window_t>(window));
  return asked;
}

SeenBelow collect_below(xcb_connection_t* c, const AskedBelow& asked) {
  SeenBelow seen;
  seen.window = asked.window;
  const auto state = collect(c, xcb_get_property_reply, asked.state, seen.state_failed);
  seen.has_state = state && state->type != XCB_NONE;
  if (!asked.tree) return seen;
  if (const auto tree = collect(c, xcb_query_tree_reply, *asked.tree, seen.tree_failed))
    seen.children = children_in(tree);
  return seen;
}

ClientSearch start_search(SeenBelow itself) {
  ClientSearch search;
  search.window = itself.window;
  // Its own WM_STATE ends the search before its children are looked at.
  if (itself.state_failed)
    search.dropped = true;
  else if (itself.has_state)
    search.client = itself.window;
  search.parents.push_back(std::move(itself));
  return search;
}

void search_clients(xcb_connection_t* c, const X11ComputerDesktop::Connection& x,
                    std::vector<ClientSearch>& searches) {
  for (int depth = 0; depth < client_depth; ++depth)
    search_level(c, x, searches, depth + 1 == client_depth);
}

}  // namespace corvane::platform::linux_desktop
