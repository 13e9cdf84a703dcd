#pragma once
// A top-level window with its web view, as the program sees it.
//
// Thread: main thread only. Every operation is carried out before it returns as far as the
// program can observe: a read that follows a change sees the change (the backend keeps the
// requested state until the window system confirms it).
#include <optional>
#include <string>
#include <vector>

#include "framework/geometry.hpp"
#include "framework/result.hpp"

namespace fw {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  [[nodiscard]] virtual const std::string& label() const = 0;

  // Geometry, in physical pixels.
  [[nodiscard]] virtual Result<PhysicalPosition> outer_position() = 0;
  [[nodiscard]] virtual Result<PhysicalSize> outer_size() = 0;
  [[nodiscard]] virtual Result<double> scale_factor() = 0;
  [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors() = 0;
  // None when the system names no primary monitor.
  [[nodiscard]] virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  [[nodiscard]] virtual Result<CursorPosition> cursor_position() = 0;
  [[nodiscard]] virtual Status set_position(PhysicalPosition position) = 0;
  [[nodiscard]] virtual Status set_size(PhysicalSize size) = 0;

  // State.
  [[nodiscard]] virtual Status show() = 0;
  [[nodiscard]] virtual Status minimize() = 0;
  [[nodiscard]] virtual Status unminimize() = 0;
  [[nodiscard]] virtual Status maximize() = 0;
  [[nodiscard]] virtual Status unmaximize() = 0;
  [[nodiscard]] virtual Result<bool> is_maximized() = 0;
  [[nodiscard]] virtual Result<bool> is_visible() = 0;
  [[nodiscard]] virtual Status set_focus() = 0;
  // Asks the window to close; delivered to the window-event handler as CloseRequested.
  [[nodiscard]] virtual Status close() = 0;
  // Hands the window to the system's move loop, which follows the pointer while the left
  // button is held.
  [[nodiscard]] virtual Status start_dragging() = 0;

  // Background colour of the window itself, and of its web view.
  [[nodiscard]] virtual Status set_background_color(std::optional<Rgba> color) = 0;
  [[nodiscard]] virtual Status set_webview_background_color(std::optional<Rgba> color) = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, ScaleChanged, Focused, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  double scale_factor = 1.0;     // ScaleChanged
  PhysicalSize new_inner_size;   // ScaleChanged, Resized
  PhysicalPosition position;     // Moved
  bool focused = false;          // Focused
};

}  // namespace fw
