#pragma once
// A tray icon as the built-in tray set holds it. The platform shows it through a view it
// makes for it and updates after every change; without a tray on the desktop the view shows
// nothing and every call still answers.
//
// Thread: main thread.
#include <memory>
#include <string>

#include "framework/plugins/core/icon_folder.hpp"
#include "framework/plugins/core/image.hpp"
#include "framework/plugins/core/menu.hpp"
#include "framework/plugins/core/resource_table.hpp"

namespace fw::core {

class TrayIcon;

class TrayView {
 public:
  TrayView() = default;
  TrayView(const TrayView&) = delete;
  TrayView& operator=(const TrayView&) = delete;
  virtual ~TrayView() = default;  // the icon leaves the desktop
  // The icon changed (or a menu it shows did); show what it holds now.
  virtual void update(const TrayIcon& icon) = 0;
};

class TrayIcon final : public Resource {
 public:
  static constexpr std::string_view kKind = "tray icon";
  [[nodiscard]] std::string_view kind() const override { return kKind; }
  // Leaves the desktop with its entry in the table.
  void released() override { view.reset(); }

  std::string id;
  std::shared_ptr<Image> icon;
  std::shared_ptr<MenuNode> menu;
  std::string tooltip;
  std::string title;
  bool visible = true;
  bool menu_on_left_click = true;
  // Where the icon's picture file goes, made inside the folder the page chose; none: a private
  // folder of the platform's choice.
  std::shared_ptr<const IconFolder> icon_folder;
  std::unique_ptr<TrayView> view;
};

}  // namespace fw::core
