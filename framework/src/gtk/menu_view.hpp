#pragma once
// GTK menus drawn from the menu model: a menu bar, a popup or a tray icon's menu are filled
// from it afresh each time it changes. Items keep only a weak hold on their model node, so a
// drawn menu never keeps a page's items alive.
//
// Thread: main thread.
#include <functional>
#include <memory>
#include <string>

#include "framework/plugins/core/menu.hpp"

typedef struct _GtkMenuShell GtkMenuShell;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GdkPixbuf GdkPixbuf;

namespace fw::gtk {

// What happens when the user chooses an item. `window_label` names the window the menu was
// shown for (empty for a tray icon's menu).
using ItemChosen = std::function<void(const std::shared_ptr<core::MenuNode>& item, const std::string& window_label)>;

// Appends GTK items for every item of `menu` to `shell`. Accelerators go into `accelerators`
// when it is not null.
void fill_menu(GtkMenuShell* shell, const core::MenuNode& menu, GtkAccelGroup* accelerators,
               const std::string& window_label, const ItemChosen& chosen);

// A new pixbuf of the image (one reference, for the caller).
[[nodiscard]] GdkPixbuf* pixbuf_of(const core::Pixels& pixels);

}  // namespace fw::gtk
