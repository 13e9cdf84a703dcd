#include "x11_window.hpp"

#include <gdk/gdkx.h>

namespace fw::gtk {
namespace {

GdkFilterReturn note_configure(GdkXEvent* native, GdkEvent*, gpointer serial) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type == ConfigureNotify) *static_cast<std::uint64_t*>(serial) = event->xany.serial;
  return GDK_FILTER_CONTINUE;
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

void watch_configures(GdkWindow* window, std::uint64_t* serial) {
  if (window && GDK_IS_X11_WINDOW(window)) gdk_window_add_filter(window, note_configure, serial);
}

void unwatch_configures(GdkWindow* window, std::uint64_t* serial) {
  if (window && GDK_IS_X11_WINDOW(window)) gdk_window_remove_filter(window, note_configure, serial);
}

}  // namespace fw::gtk
