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
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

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
  std::optional<Rgba> window_background;
  std::optional<Rgba> webview_background;

  std::vector<std::string> calls;

  void fail_with(const std::string& operation, std::string text) { failures_[operation] = std::move(text); }
  void succeed(const std::string& operation) { failures_.erase(operation); }
  [[nodiscard]] std::size_t count(const std::string& prefix) const;

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] Result<PhysicalPosition> outer_position() override;
  [[nodiscard]] Result<PhysicalSize> outer_size() override;
  [[nodiscard]] Result<double> scale_factor() override;
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors() override;
  [[nodiscard]] Result<std::optional<Monitor>> primary_monitor() override;
  [[nodiscard]] Result<CursorPosition> cursor_position() override;
  [[nodiscard]] Status set_position(PhysicalPosition position) override;
  [[nodiscard]] Status set_size(PhysicalSize size) override;
  [[nodiscard]] Status show() override;
  [[nodiscard]] Status minimize() override;
  [[nodiscard]] Status unminimize() override;
  [[nodiscard]] Status maximize() override;
  [[nodiscard]] Status unmaximize() override;
  [[nodiscard]] Result<bool> is_maximized() override;
  [[nodiscard]] Result<bool> is_visible() override;
  [[nodiscard]] Status set_focus() override;
  [[nodiscard]] Status close() override;
  [[nodiscard]] Status start_dragging() override;
  [[nodiscard]] Status set_background_color(std::optional<Rgba> color) override;
  [[nodiscard]] Status set_webview_background_color(std::optional<Rgba> color) override;

  // A monitor value, for building monitor lists in tests.
  static Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                         std::string name = "");

 private:
  // Records the call; returns the injected failure for `operation`, if any.
  Status record(const std::string& operation, const std::string& call);

  std::string label_;
  std::map<std::string, std::string> failures_;
};

}  // namespace fw::testing
