/*
 * Implements a scripted window for tests. Every _impl call appends a text record to calls and
 * checks failures_ under an operation name, returning that error if one is set. Queries return the
 * public fields a test assigns, and setters change those fields only when the call succeeds.
 * Maximize saves the position and size that unmaximize restores.
 */
#include "framework/testing/fake_window.hpp"

#include <algorithm>

namespace fw::testing {

// Counts records that start with the prefix. With two set_position(...) entries and one
// set_size(...), this gives 2 for "set_position" and 3 for "set_".
std::size_t FakeWindow::count(const std::string& prefix) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

// The call is recorded before the failure check, so failed calls still appear in calls. failures_
// is keyed by operation rather than call text, so "set_position(1,2)" fails under the key
// "set_position".
Status FakeWindow::record(const std::string& operation, const std::string& call) {
  calls.push_back(call);
  if (auto failure = failures_.find(operation); failure != failures_.end()) return fail(failure->second);
  return {};
}

Result<PhysicalPosition> FakeWindow::outer_position_impl() {
  if (auto s = record("outer_position", "outer_position"); !s) return fail(s.error());
  return position;
}

Result<PhysicalSize> FakeWindow::outer_size_impl() {
  if (auto s = record("outer_size", "outer_size"); !s) return fail(s.error());
  return size;
}

Result<double> FakeWindow::scale_factor_impl() {
  if (auto s = record("scale_factor", "scale_factor"); !s) return fail(s.error());
  return scale;
}

Result<std::vector<Monitor>> FakeWindow::available_monitors_impl() {
  if (auto s = record("available_monitors", "available_monitors"); !s) return fail(s.error());
  return monitors;
}

Result<std::optional<Monitor>> FakeWindow::primary_monitor_impl() {
  if (auto s = record("primary_monitor", "primary_monitor"); !s) return fail(s.error());
  // primary is returned exactly as set, which may be empty.
  return primary;
}

Result<CursorPosition> FakeWindow::cursor_position_impl() {
  if (auto s = record("cursor_position", "cursor_position"); !s) return fail(s.error());
  return cursor;
}

Status FakeWindow::set_position_impl(PhysicalPosition p) {
  // On failure the error is returned and position keeps its old value.
  auto s = record("set_position", "set_position(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
  if (s) position = p;
  return s;
}

Status FakeWindow::set_size_impl(PhysicalSize s_) {
  auto s = record("set_size", "set_size(" + std::to_string(s_.width) + "," + std::to_string(s_.height) + ")");
  if (s) size = s_;
  return s;
}

Status FakeWindow::show_impl() {
  auto s = record("show", "show");
  // Only show exists here; nothing in this file sets visible back to false.
  if (s) visible = true;
  return s;
}

Status FakeWindow::minimize_impl() {
  auto s = record("minimize", "minimize");
  if (s) minimized = true;
  return s;
}

Status FakeWindow::unminimize_impl() {
  auto s = record("unminimize", "unminimize");
  if (s) minimized = false;
  return s;
}

Status FakeWindow::maximize_impl() {
  auto s = record("maximize", "maximize");
  // Only the first maximize saves the geometry, so a repeated maximize keeps the saved normal
  // position and size.
  if (s && !maximized) {
    normal_position = position;
    normal_size = size;
    maximized = true;
  }
  return s;
}

Status FakeWindow::unmaximize_impl() {
  auto s = record("unmaximize", "unmaximize");
  // Unmaximizing a window that is not maximized records the call but changes nothing.
  if (s && maximized) {
    maximized = false;
    position = normal_position;
    size = normal_size;
  }
  return s;
}

Result<bool> FakeWindow::is_maximized_impl() {
  if (auto s = record("is_maximized", "is_maximized"); !s) return fail(s.error());
  return maximized;
}

Result<bool> FakeWindow::is_visible_impl() {
  if (auto s = record("is_visible", "is_visible"); !s) return fail(s.error());
  return visible;
}

Status FakeWindow::set_focus_impl() {
  auto s = record("set_focus", "set_focus");
  if (s) focused = true;
  return s;
}

Status FakeWindow::close_impl() {
  auto s = record("close", "close");
  // On success only close_requested is set; nothing else in this file changes on close.
  if (s) close_requested = true;
  return s;
}

Status FakeWindow::start_dragging_impl() {
  auto s = record("start_dragging", "start_dragging");
  if (s) dragging = true;
  return s;
}

Status FakeWindow::set_background_color_impl(std::optional<Rgba> color) {
  auto s = record("set_background_color", "set_background_color");
  // An empty optional is stored too, which clears the recorded color.
  if (s) window_background = color;
  return s;
}

Status FakeWindow::set_webview_background_color_impl(std::optional<Rgba> color) {
  auto s = record("set_webview_background_color", "set_webview_background_color");
  if (s) webview_background = color;
  return s;
}

Result<PhysicalPosition> FakeWindow::inner_position_impl() {
  // Inner and outer position read the same field, as do inner and outer size, so no border offset
  // appears.
  if (auto s = record("inner_position", "inner_position"); !s) return fail(s.error());
  return position;
}

Result<PhysicalSize> FakeWindow::inner_size_impl() {
  if (auto s = record("inner_size", "inner_size"); !s) return fail(s.error());
  return size;
}

Result<std::optional<Monitor>> FakeWindow::current_monitor_impl() {
  if (auto s = record("current_monitor", "current_monitor"); !s) return fail(s.error());
  return current;
}

Result<std::string> FakeWindow::title_impl() {
  if (auto s = record("title", "title"); !s) return fail(s.error());
  return title_text;
}

// Shared by the is_ queries whose operation name and record text are the same string.
Result<bool> FakeWindow::flag(const std::string& operation, bool value) {
  if (auto s = record(operation, operation); !s) return fail(s.error());
  return value;
}

Result<bool> FakeWindow::is_minimized_impl() { return flag("is_minimized", minimized); }
Result<bool> FakeWindow::is_fullscreen_impl() { return flag("is_fullscreen", fullscreen); }
Result<bool> FakeWindow::is_focused_impl() { return flag("is_focused", focused); }
Result<bool> FakeWindow::is_enabled_impl() { return flag("is_enabled", enabled); }
Result<bool> FakeWindow::is_decorated_impl() { return flag("is_decorated", decorated); }
Result<bool> FakeWindow::is_resizable_impl() { return flag("is_resizable", resizable); }
Result<bool> FakeWindow::is_maximizable_impl() { return flag("is_maximizable", maximizable); }
Result<bool> FakeWindow::is_minimizable_impl() { return flag("is_minimizable", minimizable); }
Result<bool> FakeWindow::is_closable_impl() { return flag("is_closable", closable); }
Result<bool> FakeWindow::is_always_on_top_impl() { return flag("is_always_on_top", always_on_top); }

Monitor FakeWindow::monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                            std::string name) {
  // Uses scale factor 1.0, and the last field repeats the same position and size.
  return Monitor{std::move(name), {x, y}, {width, height}, 1.0, {{x, y}, {width, height}}};
}

Result<Theme> FakeWindow::theme_impl() {
  if (auto s = record("theme", "theme"); !s) return fail(s.error());
  return theme_value;
}

Status FakeWindow::toggle_devtools_impl() {
  // The call is recorded first, so even a call refused for missing developer tools appears in
  // calls.
  if (auto s = record("toggle_devtools", "toggle_devtools"); !s) return s;
  if (!devtools_available) return fail("developer tools are off in this build");
  // Each successful call flips the state: open after the first call, closed after the second.
  devtools_open = !devtools_open;
  return {};
}

}  // namespace fw::testing
