#pragma once
// Menus and menu items as the built-in menu set holds them, whatever shows them: a window's
// menu bar, a popup, a tray icon's menu. The platform draws from this model each time it
// changes, so the model is the one truth of what a menu holds.
//
// Thread: main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugins/core/image.hpp"
#include "framework/plugins/core/resource_table.hpp"

namespace fw::core {

enum class MenuKind { Menu, Submenu, Normal, Check, Icon, Predefined };

// Items whose action the platform carries out itself; a page learns nothing of their use.
enum class PredefinedAction {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  CloseWindow,
  Quit,
  About,
};

[[nodiscard]] std::optional<MenuKind> menu_kind_from_name(std::string_view name);
[[nodiscard]] std::string_view menu_kind_name(MenuKind kind);
[[nodiscard]] std::optional<PredefinedAction> predefined_from_name(std::string_view name);
// The item's text when the page gives none.
[[nodiscard]] std::string_view predefined_default_text(PredefinedAction action);

class MenuNode final : public Resource {
 public:
  static constexpr std::string_view kKind = "menu or menu item";
  explicit MenuNode(MenuKind kind) : kind_(kind) {}
  [[nodiscard]] std::string_view kind() const override {
    return kind_ == MenuKind::Menu ? "menu" : kind_ == MenuKind::Submenu ? "submenu" : "menu item";
  }

  [[nodiscard]] MenuKind menu_kind() const { return kind_; }
  // A menu or submenu: it holds items.
  [[nodiscard]] bool holds_items() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }
  // True when `node` is this node or sits anywhere below it.
  [[nodiscard]] bool contains(const MenuNode& node) const;
  // The first node below this one with that id, depth first.
  [[nodiscard]] std::shared_ptr<MenuNode> find_by_id(std::string_view id);

  std::string id;  // what the page's menu events carry
  std::string text;
  bool enabled = true;
  bool checked = false;                                   // check items
  std::optional<std::string> accelerator;                 // in the platform's accelerator syntax
  std::shared_ptr<Image> icon;                            // icon items
  PredefinedAction action = PredefinedAction::Separator;  // predefined items
  std::vector<std::shared_ptr<MenuNode>> items;           // menus and submenus

 private:
  MenuKind kind_;
};

}  // namespace fw::core
