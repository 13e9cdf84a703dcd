/*
 * Builds GTK menu widgets from a tree of core::MenuNode. fill_menu appends one widget per child
 * through make_item, and make_item calls fill_menu again for a node that holds items, so the whole
 * tree is built top-down. Each choosable item gets a heap Binding with a weak pointer to its node,
 * the window label and the callback. GTK deletes the Binding through the handler's destroy notify.
 * On activation, on_activate locks the node, copies a check item's state into it and calls the
 * callback. pixbuf_of turns RGBA pixels into a pixbuf for item icons.
 */
#include "menu_view.hpp"

#include <gtk/gtk.h>

#include "gobject_ptr.hpp"

namespace fw::gtk {
namespace {

// The width and height in pixels of an item icon. The source is scaled to this square whatever its
// aspect ratio.
constexpr int kIconSize = 16;

struct Binding {
  std::weak_ptr<core::MenuNode> node;
  std::string window_label;
  ItemChosen chosen;
};

void on_activate(GtkMenuItem* widget, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  auto node = binding->node.lock();
  // If the model node is gone, the click is ignored.
  if (!node) return;
  // The toggled state is written into the model before the callback runs, so the callback sees the
  // new value.
  if (node->menu_kind() == core::MenuKind::Check)
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  binding->chosen(node, binding->window_label);
}

// Builds a horizontal row of an optional icon and a mnemonic label. Setting the label's accel
// widget to the item lets it show any accelerator later added to that item.
GtkWidget* icon_item(const core::MenuNode& node) {
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (node.icon) {
    GObjectPtr<GdkPixbuf> full(pixbuf_of(node.icon->pixels()));
    // Both pixbufs drop their references at scope end; the image widget keeps its own.
    GObjectPtr<GdkPixbuf> small(gdk_pixbuf_scale_simple(full.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(small.get()), FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_accel_label_new(nullptr);
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), row);
  return item;
}

GtkWidget* make_item(const std::shared_ptr<core::MenuNode>& shared, GtkAccelGroup* accelerators,
                     const std::string& window_label, const ItemChosen& chosen) {
  using core::MenuKind;
  const core::MenuNode& node = *shared;
  // A separator gets no state, accelerator or binding.
  if (node.menu_kind() == MenuKind::Predefined && node.action == core::PredefinedAction::Separator)
    return gtk_separator_menu_item_new();
  GtkWidget* item = nullptr;
  switch (node.menu_kind()) {
    case MenuKind::Check:
      item = gtk_check_menu_item_new_with_mnemonic(node.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
      break;
    case MenuKind::Icon:
      item = icon_item(node);
      break;
    default:
      item = gtk_menu_item_new_with_mnemonic(node.text.c_str());
      break;
  }
  gtk_widget_set_sensitive(item, node.enabled);
  // An item with children gets its own submenu, which shares the accelerator group, and returns
  // early. Such a parent therefore gets no accelerator and never reaches `chosen`.
  if (node.holds_items()) {
    GtkWidget* submenu = gtk_menu_new();
    if (accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    fill_menu(GTK_MENU_SHELL(submenu), node, accelerators, window_label, chosen);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  if (accelerators && node.accelerator) {
    guint key = 0;
    GdkModifierType modifiers{};
    // An accelerator string that cannot be parsed leaves key at 0 and is skipped.
    gtk_accelerator_parse(node.accelerator->c_str(), &key, &modifiers);
    if (key != 0) gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  }
  // Connected after the state was set: only the user's choice reaches the page.
  auto* binding = new Binding{shared, window_label, chosen};
  // The destroy notify deletes the Binding when the handler is disconnected, as happens when the
  // item is destroyed.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), binding,
      +[](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags{});
  return item;
}

}  // namespace

void fill_menu(GtkMenuShell* shell, const core::MenuNode& menu, GtkAccelGroup* accelerators,
               const std::string& window_label, const ItemChosen& chosen) {
  for (const auto& node : menu.items) gtk_menu_shell_append(shell, make_item(node, accelerators, window_label, chosen));
}

// Copies the RGBA bytes into a GBytes, which the pixbuf references, so unreffing it at the end
// leaves the data alive with the pixbuf. Rows are width × 4 bytes with alpha; a 2 × 3 image has a
// stride of 8 and holds 24 bytes.
GdkPixbuf* pixbuf_of(const core::Pixels& pixels) {
  GBytes* bytes = g_bytes_new(pixels.rgba.data(), pixels.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(pixels.width),
                                                static_cast<int>(pixels.height), static_cast<int>(pixels.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace fw::gtk
