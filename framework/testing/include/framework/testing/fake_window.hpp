#pragma once
// A window that lives in memory, for tests of the program's window logic.
//
// Every operation is recorded in `calls` by name ("set_position(1920,100)" style for the
// setters), and any operation can be made to fail with `fail_with(name, text)`.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/window.hpp"

namespace fw::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label = "main") : Window(std::move(label)) {}

  // State the operations read and change.
  PhysicalPosition position{0, 0};
  PhysicalSize size{1360, 860};
  PhysicalPosition normal_position{0, 0};  // where unmaximize puts the window
  PhysicalSize normal_size{1360, 860};     // the size unmaximize restores
  double scale = 1.0;
  std::vector<Monitor> monitors;
  std::optional<Monitor> primary;
  CursorPosition cursor{0, 0};
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool close_requested = false;
  bool dragging = false;
  bool fullscreen = false;
  bool enabled = true;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  std::string title_text;
  Theme theme_value = Theme::Light;
  bool devtools_available = false;  // a build with developer tools
  bool devtools_open = false;
  std::optional<Monitor> current;  // what current_monitor answers
  std::optional<Rgba> window_background;
  std::optional<Rgba> webview_background;

  std::vector<std::string> calls;

  void fail_with(const std::string& operation, std::string text) { failures_[operation] = std::move(text); }
  void succeed(const std::string& operation) { failures_.erase(operation); }
  [[nodiscard]] std::size_t count(const std::string& prefix) const;
  // The window goes away as if the user had closed it: every operation fails from now on.
  void destroy() { mark_closed(); }

 protected:
  [[nodiscard]] Result<PhysicalPosition> outer_position_impl() override;
  [[nodiscard]] Result<Theme> theme_impl() override;
  [[nodiscard]] Status toggle_devtools_impl() override;
  [[nodiscard]] Result<PhysicalSize> outer_size_impl() override;
  [[nodiscard]] Result<double> scale_factor_impl() override;
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors_impl() override;
  [[nodiscard]] Result<std::optional<Monitor>> primary_monitor_impl() override;
  [[nodiscard]] Result<CursorPosition> cursor_position_impl() override;
  [[nodiscard]] Result<PhysicalPosition> inner_position_impl() override;
  [[nodiscard]] Result<PhysicalSize> inner_size_impl() override;
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor_impl() override;
  [[nodiscard]] Result<std::string> title_impl() override;
  [[nodiscard]] Result<bool> is_minimized_impl() override;
  [[nodiscard]] Result<bool> is_fullscreen_impl() override;
  [[nodiscard]] Result<bool> is_focused_impl() override;
  [[nodiscard]] Result<bool> is_enabled_impl() override;
  [[nodiscard]] Result<bool> is_decorated_impl() override;
  [[nodiscard]] Result<bool> is_resizable_impl() override;
  [[nodiscard]] Result<bool> is_maximizable_impl() override;
  [[nodiscard]] Result<bool> is_minimizable_impl() override;
  [[nodiscard]] Result<bool> is_closable_impl() override;
  [[nodiscard]] Result<bool> is_always_on_top_impl() override;
  [[nodiscard]] Status set_position_impl(PhysicalPosition position) override;
  [[nodiscard]] Status set_size_impl(PhysicalSize size) override;
  [[nodiscard]] Status show_impl() override;
  [[nodiscard]] Status minimize_impl() override;
  [[nodiscard]] Status unminimize_impl() override;
  [[nodiscard]] Status maximize_impl() override;
  [[nodiscard]] Status unmaximize_impl() override;
  [[nodiscard]] Result<bool> is_maximized_impl() override;
  [[nodiscard]] Result<bool> is_visible_impl() override;
  [[nodiscard]] Status set_focus_impl() override;
  [[nodiscard]] Status close_impl() override;
  [[nodiscard]] Status start_dragging_impl() override;
  [[nodiscard]] Status set_background_color_impl(std::optional<Rgba> color) override;
  [[nodiscard]] Status set_webview_background_color_impl(std::optional<Rgba> color) override;

 public:
  // A monitor value, for building monitor lists in tests.
  static Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                         std::string name = "");

 private:
  // Records the call; returns the injected failure for `operation`, if any.
  Status record(const std::string& operation, const std::string& call);
  Result<bool> flag(const std::string& operation, bool value);

  std::map<std::string, std::string> failures_;
};

}  // namespace fw::testing
