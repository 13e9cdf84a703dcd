#pragma once
// What the built-in image, menu and tray sets get from GTK: the image decoder, menu bars on
// the windows (the application's menu on every window without one of its own), popups and
// the predefined items' actions.
//
// Thread: main thread, but for decode_image (any thread).
#include <map>
#include <memory>
#include <set>
#include <string>

#include "framework/plugins/core/ui_sets.hpp"

namespace fw::gtk {

class GtkBackend;
class WebViewWindow;
class StatusNotifierItem;

class GtkUiPlatform final : public core::UiPlatform, public std::enable_shared_from_this<GtkUiPlatform> {
 public:
  // The backend whose windows show the menus; set before the loop starts.
  void attach(GtkBackend& backend) { backend_ = &backend; }

  [[nodiscard]] Result<core::Pixels> decode_image(std::span<const std::uint8_t> bytes) override;

  void on_menu_choice(MenuChoice choice) override { choice_ = std::move(choice); }
  [[nodiscard]] Status check_accelerator(std::string_view text) override;
  [[nodiscard]] Status set_window_menu(std::string_view window_label, std::shared_ptr<core::MenuNode> menu) override;
  void set_app_menu(std::shared_ptr<core::MenuNode> menu) override;
  [[nodiscard]] Status popup(std::shared_ptr<core::MenuNode> menu, std::string_view window_label,
                             std::optional<Point> at) override;
  void menus_changed() override;

  void on_tray_click(TrayClick clicked) override { tray_click_ = std::move(clicked); }
  [[nodiscard]] std::unique_ptr<core::TrayView> show_tray_icon(const core::TrayIcon& icon) override;

 private:
  [[nodiscard]] std::shared_ptr<WebViewWindow> window(std::string_view label) const;
  void draw_menu_bars();
  void item_chosen(const std::shared_ptr<core::MenuNode>& item, const std::string& window_label);
  void run_predefined(core::PredefinedAction action, const std::string& window_label);

  GtkBackend* backend_ = nullptr;
  MenuChoice choice_;
  std::shared_ptr<core::MenuNode> app_menu_;
  std::map<std::string, std::shared_ptr<core::MenuNode>, std::less<>> window_menus_;
  bool redraw_pending_ = false;
  TrayClick tray_click_;
  std::set<StatusNotifierItem*> trays_;
};

}  // namespace fw::gtk
