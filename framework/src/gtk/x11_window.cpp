#include "x11_window.hpp"

#include <gdk/gdkx.h>

namespace fw::gtk {
namespace {

// Whether `event`, one of the window's own, may change the size of the frame around it.
bool changes_frame(const XEvent& event, Atom extents) {
  switch (event.type) {
    case ConfigureNotify:
    case ReparentNotify:
    case MapNotify:
    case UnmapNotify:
      return true;
    case PropertyNotify:
      return event.xproperty.atom == extents;
    default:
      return false;
  }
}

GdkFilterReturn note_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto& event = *static_cast<const XEvent*>(native);
  auto& notes = *static_cast<WindowNotes*>(data);
  if (event.type == ConfigureNotify) notes.configure_serial = event.xany.serial;
  if (event.type == PropertyNotify && event.xproperty.atom == notes.extents_atom)
    notes.extents_set = event.xproperty.state == PropertyNewValue;
  if (changes_frame(event, notes.extents_atom)) ++notes.frame_changes;
  return GDK_FILTER_CONTINUE;
}

// Whether an event that may change the window's frame has arrived but not yet reached GDK.
// Reads what the server has sent so far without waiting for more, and leaves every event
// queued for GDK.
bool frame_event_waiting(Display* display, const WindowNotes& notes) {
  struct Look {
    Window xid;
    Atom extents;
    bool found;
  } look{notes.xid, notes.extents_atom, false};
  auto inspect = +[](Display*, XEvent* event, XPointer data) -> Bool {
    auto& seen = *reinterpret_cast<Look*>(data);
    if (event->xany.window == seen.xid && changes_frame(*event, seen.extents)) seen.found = true;
    return False;  // looked at only: it stays in the queue
  };
  XEvent unused;
  XCheckIfEvent(display, &unused, inspect, reinterpret_cast<XPointer>(&look));
  return look.found;
}

}  // namespace

std::uint32_t server_time(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(window);
}

std::uint64_t last_request_serial(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
  const unsigned long next = XNextRequest(GDK_WINDOW_XDISPLAY(window));
  return next == 0 ? 0 : next - 1;
}

void watch_window(GdkWindow* window, WindowNotes* notes) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  notes->xid = GDK_WINDOW_XID(window);
  notes->extents_atom = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "_NET_FRAME_EXTENTS");
  gdk_window_add_filter(window, note_event, notes);
}

void unwatch_window(GdkWindow* window, WindowNotes* notes) {
  if (window && GDK_IS_X11_WINDOW(window)) gdk_window_remove_filter(window, note_event, notes);
  notes->frame.reset();
}

FrameSize frame_size(GdkWindow* window, WindowNotes& notes) {
  const bool watched = notes.xid != 0 && GDK_IS_X11_WINDOW(window) && GDK_WINDOW_XID(window) == notes.xid;
  const int scale = gdk_window_get_scale_factor(window);
  if (watched && notes.frame && notes.frame_changes_then == notes.frame_changes && notes.frame_scale == scale &&
      !frame_event_waiting(GDK_WINDOW_XDISPLAY(window), notes))
    return *notes.frame;
  GdkRectangle extents{};
  gdk_window_get_frame_extents(window, &extents);
  const FrameSize size{extents.width, extents.height};
  // GDK took the extents off the window only if the window manager says it sets them.
  const bool from_extents =
      notes.extents_set && gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                                               gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"));
  if (watched && from_extents) {
    notes.frame = size;
    notes.frame_changes_then = notes.frame_changes;
    notes.frame_scale = scale;
  } else {
    notes.frame.reset();
  }
  return size;
}

}  // namespace fw::gtk
