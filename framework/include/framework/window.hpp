#pragma once
// A top-level window with its web view, as the program sees it.
//
// Thread: main thread only. Every operation is a public call that applies the rules every
// window shares (one made on another thread ends the process as an unrecoverable failure; a
// closed window refuses it with "the window is closed") and then hands the platform work to
// the backend's `*_impl`. Every operation is carried out before it returns as far as the
// program can observe: a read that follows a change sees the change (the backend keeps the
// requested state until the window system confirms it).
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "framework/geometry.hpp"
#include "framework/result.hpp"

namespace fw {

enum class Theme { Light, Dark };

class Window {
 public:
  explicit Window(std::string label) : label_(std::move(label)) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  [[nodiscard]] const std::string& label() const { return label_; }
  // True once the window is gone; every operation then fails.
  [[nodiscard]] bool closed() const { return closed_; }

  // Geometry, in physical pixels. The outer rectangle includes a frame the window manager may
  // have put around the window; the inner one is the window's own content.
  [[nodiscard]] Result<PhysicalPosition> outer_position();
  [[nodiscard]] Result<PhysicalPosition> inner_position();
  [[nodiscard]] Result<PhysicalSize> outer_size();
  [[nodiscard]] Result<PhysicalSize> inner_size();
  [[nodiscard]] Result<double> scale_factor();
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors();
  // None when the system names no primary monitor.
  [[nodiscard]] Result<std::optional<Monitor>> primary_monitor();
  // The monitor that holds most of the window; none when it lies on no monitor.
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor();
  [[nodiscard]] Result<CursorPosition> cursor_position();
  [[nodiscard]] Status set_position(PhysicalPosition position);
  [[nodiscard]] Status set_size(PhysicalSize size);

  // State.
  [[nodiscard]] Result<std::string> title();
  [[nodiscard]] Status show();
  [[nodiscard]] Status minimize();
  [[nodiscard]] Status unminimize();
  [[nodiscard]] Status maximize();
  [[nodiscard]] Status unmaximize();
  [[nodiscard]] Result<bool> is_maximized();
  [[nodiscard]] Result<bool> is_minimized();
  [[nodiscard]] Result<bool> is_fullscreen();
  [[nodiscard]] Result<bool> is_visible();
  [[nodiscard]] Result<bool> is_focused();
  [[nodiscard]] Result<bool> is_enabled();
  [[nodiscard]] Result<bool> is_decorated();
  [[nodiscard]] Result<bool> is_resizable();
  [[nodiscard]] Result<bool> is_maximizable();
  [[nodiscard]] Result<bool> is_minimizable();
  [[nodiscard]] Result<bool> is_closable();
  [[nodiscard]] Result<bool> is_always_on_top();
  [[nodiscard]] Result<Theme> theme();
  [[nodiscard]] Status set_focus();
  // Asks the window to close; delivered to the window-event handler as CloseRequested.
  [[nodiscard]] Status close();
  // Hands the window to the system's move loop, which follows the pointer while the left
  // button is held.
  [[nodiscard]] Status start_dragging();

  // Background colour of the window itself, and of its web view.
  [[nodiscard]] Status set_background_color(std::optional<Rgba> color);
  [[nodiscard]] Status set_webview_background_color(std::optional<Rgba> color);
  // Opens the web view's developer tools, or closes them when open; fails in builds without them.
  [[nodiscard]] Status toggle_devtools();

 protected:
  // The backend says so once its window is gone.
  void mark_closed() { closed_ = true; }

  // The platform work. Called only on the main thread and only while the window is open.
  [[nodiscard]] virtual Result<PhysicalPosition> outer_position_impl() = 0;
  [[nodiscard]] virtual Result<PhysicalPosition> inner_position_impl() = 0;
  [[nodiscard]] virtual Result<PhysicalSize> outer_size_impl() = 0;
  [[nodiscard]] virtual Result<PhysicalSize> inner_size_impl() = 0;
  [[nodiscard]] virtual Result<double> scale_factor_impl() = 0;
  [[nodiscard]] virtual Result<std::vector<Monitor>> available_monitors_impl() = 0;
  [[nodiscard]] virtual Result<std::optional<Monitor>> primary_monitor_impl() = 0;
  [[nodiscard]] virtual Result<std::optional<Monitor>> current_monitor_impl() = 0;
  [[nodiscard]] virtual Result<CursorPosition> cursor_position_impl() = 0;
  [[nodiscard]] virtual Status set_position_impl(PhysicalPosition position) = 0;
  [[nodiscard]] virtual Status set_size_impl(PhysicalSize size) = 0;
  [[nodiscard]] virtual Result<std::string> title_impl() = 0;
  [[nodiscard]] virtual Status show_impl() = 0;
  [[nodiscard]] virtual Status minimize_impl() = 0;
  [[nodiscard]] virtual Status unminimize_impl() = 0;
  [[nodiscard]] virtual Status maximize_impl() = 0;
  [[nodiscard]] virtual Status unmaximize_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_maximized_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_minimized_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_fullscreen_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_visible_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_focused_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_enabled_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_decorated_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_resizable_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_maximizable_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_minimizable_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_closable_impl() = 0;
  [[nodiscard]] virtual Result<bool> is_always_on_top_impl() = 0;
  [[nodiscard]] virtual Result<Theme> theme_impl() = 0;
  [[nodiscard]] virtual Status toggle_devtools_impl() = 0;
  [[nodiscard]] virtual Status set_focus_impl() = 0;
  [[nodiscard]] virtual Status close_impl() = 0;
  [[nodiscard]] virtual Status start_dragging_impl() = 0;
  [[nodiscard]] virtual Status set_background_color_impl(std::optional<Rgba> color) = 0;
  [[nodiscard]] virtual Status set_webview_background_color_impl(std::optional<Rgba> color) = 0;

 private:
  // `caller` names the operation in the message of a call off the main thread.
  template <class Impl>
  auto guarded(Impl&& impl, std::source_location caller = std::source_location::current());

  std::string label_;
  bool closed_ = false;
};

enum class WindowEventKind { CloseRequested, Destroyed, ScaleChanged, Focused, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  double scale_factor = 1.0;    // ScaleChanged
  PhysicalSize new_inner_size;  // ScaleChanged, Resized
  PhysicalPosition position;    // Moved
  bool focused = false;         // Focused
};

}  // namespace fw
