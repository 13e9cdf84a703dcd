#pragma once
// The page's window buttons: close, minimize, maximize/restore, and the state its title bar
// polls. Each fails only with the window layer's own text.
//
// In their own namespace: a free `close` in `quilva` would hide the system's close() for any
// code of the namespace that sees this header.
//
// Thread: main thread (window operations).
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace quilva::window_commands {

// Asks the window to close; the close itself goes through the window-event handler.
[[nodiscard]] fw::Status close(fw::Window& window);
[[nodiscard]] fw::Status minimize(fw::Window& window);
[[nodiscard]] fw::Result<bool> is_maximized(fw::Window& window);
// Restores a maximized window, maximizes any other. If the state cannot be read nothing is
// changed.
[[nodiscard]] fw::Status toggle_maximize(fw::Window& window);

}  // namespace quilva::window_commands
