/*
 * Maps between the names a page uses and the menu kinds and predefined actions by a linear search
 * over two fixed tables, and walks a menu tree to test containment or find an item by id. Each
 * name and each enum value appears once per table, so a lookup in either direction gives back what
 * the other gave.
 */
#include "framework/plugins/core/menu.hpp"

#include <array>
#include <utility>

namespace fw::core {
namespace {

constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kKinds = {{
    {"menu", MenuKind::Menu},
    {"submenu", MenuKind::Submenu},
    {"normal", MenuKind::Normal},
    {"check", MenuKind::Check},
    {"icon", MenuKind::Icon},
    {"predefined", MenuKind::Predefined},
}};

struct Predefined {
  std::string_view name;
  PredefinedAction action;
  std::string_view text;
};
constexpr std::array<Predefined, 13> kPredefined = {{
    {"separator", PredefinedAction::Separator, ""},
    {"copy", PredefinedAction::Copy, "Copy"},
    {"cut", PredefinedAction::Cut, "Cut"},
    {"paste", PredefinedAction::Paste, "Paste"},
    {"select_all", PredefinedAction::SelectAll, "Select All"},
    {"undo", PredefinedAction::Undo, "Undo"},
    {"redo", PredefinedAction::Redo, "Redo"},
    {"minimize", PredefinedAction::Minimize, "Minimize"},
    {"maximize", PredefinedAction::Maximize, "Maximize"},
    {"fullscreen", PredefinedAction::Fullscreen, "Toggle Full Screen"},
    {"close_window", PredefinedAction::CloseWindow, "Close Window"},
    {"quit", PredefinedAction::Quit, "Quit"},
    {"about", PredefinedAction::About, "About"},
}};

}  // namespace

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [known, kind] : kKinds)
    if (known == name) return kind;
  return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [name, known] : kKinds)
    if (known == kind) return name;
  // A kind not listed in kKinds falls back to the name "menu".
  return "menu";
}

std::optional<PredefinedAction> predefined_from_name(std::string_view name) {
  for (const auto& entry : kPredefined)
    if (entry.name == name) return entry.action;
  return std::nullopt;
}

std::string_view predefined_default_text(PredefinedAction action) {
  for (const auto& entry : kPredefined)
    if (entry.action == action) return entry.text;
  // An action not in the table gets empty text, the same as a separator.
  return "";
}

bool MenuNode::contains(const MenuNode& node) const {
  // Identity, not equality: true when `node` is this very object or any node below it, searched
  // depth first.
  if (&node == this) return true;
  for (const auto& item : items)
    if (item->contains(node)) return true;
  return false;
}

std::shared_ptr<MenuNode> MenuNode::find_by_id(std::string_view wanted) {
  for (const auto& item : items) {
    // Depth first in item order, so the first match wins; this node's own id is never compared,
    // only the ids below it.
    if (item->id == wanted) return item;
    if (auto found = item->find_by_id(wanted)) return found;
  }
  return nullptr;
}

}  // namespace fw::core
