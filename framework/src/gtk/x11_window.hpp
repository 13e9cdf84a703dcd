#pragma once
// What only X11 can say about a window: the server's current time, which window managers want
// with focus requests, and the serial numbers that tell whether the server has carried out a
// request. Kept apart because the X11 headers define macros (Status, Bool, ...) that clash
// with ordinary C++ names.
//
// Thread: main thread.
#include <cstdint>

typedef struct _GdkWindow GdkWindow;

namespace fw::gtk {

// 0 (GDK_CURRENT_TIME) when `window` is null or not an X11 window.
[[nodiscard]] std::uint32_t server_time(GdkWindow* window);

// The serial number of the last request sent to the window's display; 0 when `window` is null
// or not an X11 window.
[[nodiscard]] std::uint64_t last_request_serial(GdkWindow* window);

// Keeps `*serial` at the serial number of the last ConfigureNotify the window received: the
// last request the server had carried out when it sent it. Until unwatch_configures.
void watch_configures(GdkWindow* window, std::uint64_t* serial);
void unwatch_configures(GdkWindow* window, std::uint64_t* serial);

}  // namespace fw::gtk
