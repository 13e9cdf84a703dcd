#pragma once
// The X server's current time for a window, which X11 window managers want with focus
// requests. Kept apart because the X11 headers define macros (Status, Bool, ...) that clash
// with ordinary C++ names.
//
// Thread: main thread.
#include <cstdint>

typedef struct _GdkWindow GdkWindow;

namespace fw::gtk {

// 0 (GDK_CURRENT_TIME) when `window` is null or not an X11 window.
[[nodiscard]] std::uint32_t server_time(GdkWindow* window);

}  // namespace fw::gtk
