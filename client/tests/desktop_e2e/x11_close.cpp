/*
 * Finds top-level windows on the X display named by DISPLAY by their _NET_WM_NAME title. It then
 * either reports whether one is mapped or sends it the close request a window manager would send.
 * Each public call opens its own xcb connection, which the Connection deleter closes on every
 * return. Every xcb reply is owned by a Reply and released with std::free. Both calls act on the
 * first window findTopLevels returns, and that window is a viewable one whenever any match is
 * viewable.
 */
#include "x11_close.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// xcb hands each reply to the caller as malloc'd memory; this owner frees it on every return path.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// With only_if_exists 0 the server creates the atom if it is missing; a failed request gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string titleOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t nameAtom,
                    xcb_atom_t utf8) {
  // The length is counted in 32-bit units, so at most 1024 bytes of the title are read; a window
  // without the property yields an empty string.
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, nameAtom, utf8, 0, 256), nullptr),
      &std::free);
  if (!reply) return {};
  const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

bool viewable(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
      &std::free);
  // A null reply, as for a window already destroyed, counts as not viewable; being viewable also
  // needs every ancestor mapped.
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Top-level windows with that title, the viewable ones first: a toolkit may keep an
// unmapped window of the same title beside the one on screen.
std::vector<xcb_window_t> findTopLevels(xcb_connection_t* c, const QString& title) {
  // Only the first screen's root is searched.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr), &std::free);
  std::vector<xcb_window_t> out;
  if (!tree) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const std::string wanted = title.toStdString();
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    // Only direct children of the root are compared, so a window reparented into a frame would not
    // be found here.
    if (titleOf(c, children[i], netWmName, utf8) == wanted) out.push_back(children[i]);
  }
  // stable_partition keeps each group in the order the tree query gave; each test of the predicate
  // costs one more round trip.
  std::stable_partition(out.begin(), out.end(), [c](xcb_window_t w) { return viewable(c, w); });
  return out;
}

}  // namespace

bool requestWindowClose(const QString& title) {
  // With a null display name xcb reads DISPLAY; it returns a connection object even on failure,
  // and the deleter still disconnects that object.
  Connection c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(c.get())) return false;
  const auto windows = findTopLevels(c.get(), title);
  if (windows.empty()) return false;
  const xcb_window_t* window = &windows.front();
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = *window;
  event.type = atom(c.get(), "WM_PROTOCOLS");
  // In a WM_PROTOCOLS message the first data word names the protocol and the second carries a
  // timestamp.
  event.data.data32[0] = atom(c.get(), "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // An empty event mask delivers the message to the client that created the window, that is, the
  // app itself.
  xcb_send_event(c.get(), 0, *window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c.get());
  // True means only that the request went out; callers poll windowOnScreen to learn whether the
  // window went away.
  return true;
}

std::optional<bool> windowOnScreen(const QString& title) {
  Connection c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(c.get())) return std::nullopt;
  const auto windows = findTopLevels(c.get(), title);
  if (windows.empty()) return std::nullopt;
  // Because viewable windows come first, false here means that no window with that title is
  // mapped.
  return viewable(c.get(), windows.front());
}
