/*
 * Wraps each window operation in one shared guard, then delegates to its _impl counterpart. The
 * guard ends the process when called off the marked main thread. It also turns any call on a
 * closed window into a failure of the operation's own result type, without reaching the
 * implementation.
 */
#include "framework/window.hpp"

#include <source_location>

#include "framework/detail/main_thread.hpp"

namespace fw {

// The rules every window operation shares, whatever the platform.
template <class Impl>
auto Window::guarded(Impl&& impl, std::source_location caller) {
  // Window systems are not thread-safe: a call from elsewhere would race the loop.
  if (!detail::on_main_thread_if_marked()) detail::end_off_main_thread(caller.function_name());
  using Answer = decltype(impl());
  // Answer is the operation's own return type, so the same failure text fits both the Result and
  // the Status wrappers; the impl never runs for a closed window.
  if (closed_) return Answer(fail("the window is closed"));
  // On an open window, on the right thread, the caller gets the implementation's answer unchanged.
  return impl();
}

Result<PhysicalPosition> Window::outer_position() {
  // Each wrapper captures by reference, which is fine because the lambda runs inside guarded
  // before the wrapper returns, so no reference outlives the call.
  return guarded([&] { return outer_position_impl(); });
}
Result<PhysicalPosition> Window::inner_position() {
  return guarded([&] { return inner_position_impl(); });
}
Result<PhysicalSize> Window::outer_size() {
  return guarded([&] { return outer_size_impl(); });
}
Result<PhysicalSize> Window::inner_size() {
  return guarded([&] { return inner_size_impl(); });
}
Result<double> Window::scale_factor() {
  return guarded([&] { return scale_factor_impl(); });
}
Result<std::vector<Monitor>> Window::available_monitors() {
  return guarded([&] { return available_monitors_impl(); });
}
Result<std::optional<Monitor>> Window::primary_monitor() {
  return guarded([&] { return primary_monitor_impl(); });
}
Result<std::optional<Monitor>> Window::current_monitor() {
  return guarded([&] { return current_monitor_impl(); });
}
Result<CursorPosition> Window::cursor_position() {
  return guarded([&] { return cursor_position_impl(); });
}
Status Window::set_position(PhysicalPosition position) {
  // On a closed window the guard returns before set_position_impl sees the position, so nothing
  // moves.
  return guarded([&] { return set_position_impl(position); });
}
Status Window::set_size(PhysicalSize size) {
  return guarded([&] { return set_size_impl(size); });
}
Result<std::string> Window::title() {
  return guarded([&] { return title_impl(); });
}
// Calling show on a closed window fails; it does not reopen the window.
Status Window::show() {
  return guarded([&] { return show_impl(); });
}
Status Window::minimize() {
  return guarded([&] { return minimize_impl(); });
}
Status Window::unminimize() {
  return guarded([&] { return unminimize_impl(); });
}
Status Window::maximize() {
  return guarded([&] { return maximize_impl(); });
}
Status Window::unmaximize() {
  return guarded([&] { return unmaximize_impl(); });
}
Result<bool> Window::is_maximized() {
  return guarded([&] { return is_maximized_impl(); });
}
Result<bool> Window::is_minimized() {
  return guarded([&] { return is_minimized_impl(); });
}
Result<bool> Window::is_fullscreen() {
  return guarded([&] { return is_fullscreen_impl(); });
}
Result<bool> Window::is_visible() {
  return guarded([&] { return is_visible_impl(); });
}
Result<bool> Window::is_focused() {
  return guarded([&] { return is_focused_impl(); });
}
Result<bool> Window::is_enabled() {
  return guarded([&] { return is_enabled_impl(); });
}
Result<bool> Window::is_decorated() {
  return guarded([&] { return is_decorated_impl(); });
}
Result<bool> Window::is_resizable() {
  return guarded([&] { return is_resizable_impl(); });
}
Result<bool> Window::is_maximizable() {
  return guarded([&] { return is_maximizable_impl(); });
}
Result<bool> Window::is_minimizable() {
  return guarded([&] { return is_minimizable_impl(); });
}
Result<bool> Window::is_closable() {
  return guarded([&] { return is_closable_impl(); });
}
Result<bool> Window::is_always_on_top() {
  return guarded([&] { return is_always_on_top_impl(); });
}
Result<Theme> Window::theme() {
  return guarded([&] { return theme_impl(); });
}
// As with every wrapper here, a closed window yields "the window is closed" rather than a toggle.
Status Window::toggle_devtools() {
  return guarded([&] { return toggle_devtools_impl(); });
}
Status Window::set_focus() {
  return guarded([&] { return set_focus_impl(); });
}
Status Window::close() {
  // Closing an already closed window fails in the guard instead of reaching close_impl again.
  return guarded([&] { return close_impl(); });
}
Status Window::start_dragging() {
  return guarded([&] { return start_dragging_impl(); });
}
Status Window::set_background_color(std::optional<Rgba> color) {
  return guarded([&] { return set_background_color_impl(color); });
}
Status Window::set_webview_background_color(std::optional<Rgba> color) {
  // These wrappers pass their arguments through unchanged; the guard inspects only the thread and
  // the closed flag.
  return guarded([&] { return set_webview_background_color_impl(color); });
}

}  // namespace fw
