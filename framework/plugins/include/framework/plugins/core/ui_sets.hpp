#pragma once
// The built-in command sets that make native objects for a page: "resources", "image", "menu"
// and "tray", sharing one resource table. The platform backend creates them with what only it
// can do (decoding images, showing menus and tray icons) and registers them itself. They are
// command sets of the same shape as the others, written down with them in
// plugins/core/commands.json.
//
// Thread: main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/plugin.hpp"
#include "framework/plugins/core/image.hpp"
#include "framework/plugins/core/menu.hpp"
#include "framework/plugins/core/resource_table.hpp"
#include "framework/plugins/core/tray.hpp"

namespace fw::core {

// What the sets need of the platform.
class UiPlatform {
 public:
  UiPlatform() = default;
  UiPlatform(const UiPlatform&) = delete;
  UiPlatform& operator=(const UiPlatform&) = delete;
  virtual ~UiPlatform() = default;

  // Any thread: a file's image is decoded on the worker pool.
  [[nodiscard]] virtual Result<Pixels> decode_image(std::span<const std::uint8_t> bytes) = 0;

  // Menus. The menu set calls menus_changed() after every change to any menu, and the
  // platform draws again what it shows.
  using MenuChoice = std::function<void(const MenuNode& item)>;
  // Called once, before any menu is shown: what to do when the user chooses an item that is
  // not predefined.
  virtual void on_menu_choice(MenuChoice choice) = 0;
  // Whether `text` is an accelerator the platform understands.
  [[nodiscard]] virtual Status check_accelerator(std::string_view text) = 0;
  // The menu bar of one window; null removes it (the application menu shows again, if any).
  [[nodiscard]] virtual Status set_window_menu(std::string_view window_label, std::shared_ptr<MenuNode> menu) = 0;
  // The menu of every window that has none of its own.
  virtual void set_app_menu(std::shared_ptr<MenuNode> menu) = 0;
  // Shows `menu` over the window, at `at` (logical pixels from the top-left of its content)
  // or else at the pointer.
  struct Point {
    double x = 0;
    double y = 0;
  };
  [[nodiscard]] virtual Status popup(std::shared_ptr<MenuNode> menu, std::string_view window_label,
                                     std::optional<Point> at) = 0;
  virtual void menus_changed() = 0;

  // Tray icons. A click on one (not a menu choice: that is a menu choice) reaches `clicked`
  // with the icon and what happened.
  using TrayClick = std::function<void(const TrayIcon& icon, const Json& click)>;
  virtual void on_tray_click(TrayClick clicked) = 0;
  // The icon's view, shown at once. Never fails: without a tray the icon is simply not shown.
  [[nodiscard]] virtual std::unique_ptr<TrayView> show_tray_icon(const TrayIcon& icon) = 0;
};

struct UiSets {
  std::shared_ptr<ResourceTable> table;
  std::vector<std::unique_ptr<Plugin>> plugins;
};

[[nodiscard]] UiSets make_ui_sets(std::shared_ptr<UiPlatform> platform);

}  // namespace fw::core
