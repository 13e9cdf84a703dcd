#pragma once
// What only X11 can say about a window: the server's current time, which window managers want
// with focus requests, the serial numbers that tell whether the server has carried out a
// request, and the size of the frame the window manager puts around the window. Kept apart
// because the X11 headers define macros (Status, Bool, ...) that clash with ordinary C++ names.
//
// Thread: main thread.
#include <cstdint>
#include <optional>

typedef struct _GdkWindow GdkWindow;

namespace fw::gtk {

// 0 (GDK_CURRENT_TIME) when `window` is null or not an X11 window.
[[nodiscard]] std::uint32_t server_time(GdkWindow* window);

// The serial number of the last request sent to the window's display; 0 when `window` is null
// or not an X11 window.
[[nodiscard]] std::uint64_t last_request_serial(GdkWindow* window);

// Width and height in GDK's units (logical pixels).
struct FrameSize {
  int width = 0;
  int height = 0;
};

// What a top-level window's own X events have said since watch_window, kept up to date until
// unwatch_window. It must stay at one address meanwhile.
struct WindowNotes {
  // The serial number of the last ConfigureNotify the window received: the last request the
  // server had carried out when it sent it.
  std::uint64_t configure_serial = 0;
  // Counts the events after which the frame around the window may have another size: the
  // window resized, mapped, unmapped or moved to another parent, or its frame extents changed.
  std::uint64_t frame_changes = 0;
  // Whether the window manager has put its frame extents on the window (and not taken them off).
  bool extents_set = false;
  // frame_size's last answer from the server, with frame_changes and the scale of then.
  std::optional<FrameSize> frame;
  std::uint64_t frame_changes_then = 0;
  int frame_scale = 0;
  // The window's _NET_FRAME_EXTENTS atom and X id; 0 until watched.
  unsigned long extents_atom = 0;
  unsigned long xid = 0;
};

void watch_window(GdkWindow* window, WindowNotes* notes);
void unwatch_window(GdkWindow* window, WindowNotes* notes);

// The width and height of the window with its manager's frame, as gdk_window_get_frame_extents
// gives them. That asks the server three times in a row; a page that polls the window's size
// would wait on the display for each poll. So the answer is kept while the window's events say
// the frame kept its size: while none has come that could change it, handled or still queued.
// A frame found without extents on the window (by walking up the window tree) can change
// without an event on the window, so that answer is asked again each time.
[[nodiscard]] FrameSize frame_size(GdkWindow* window, WindowNotes& notes);

}  // namespace fw::gtk
