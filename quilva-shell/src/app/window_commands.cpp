/*
 * Forwards each window command to the window layer and returns its result unchanged;
 * toggle_maximize reads the current state before choosing an action.
 */
#include "app/window_commands.hpp"

namespace quilva::window_commands {

fw::Status close(fw::Window& window) { return window.close(); }

fw::Status minimize(fw::Window& window) { return window.minimize(); }

fw::Result<bool> is_maximized(fw::Window& window) { return window.is_maximized(); }

fw::Status toggle_maximize(fw::Window& window) {
  const auto maximized = window.is_maximized();
  // An unreadable state changes nothing and is reported with the window layer's own text.
  if (!maximized) return fw::fail(maximized.error());
  return *maximized ? window.unmaximize() : window.maximize();
}

}  // namespace quilva::window_commands
