/*
 * Connects the framework's image, menu and tray requests to GTK and WebKit. Menus are kept per
 * window label, with the application menu as the fallback. draw_menu_bars rebuilds every window's
 * bar from them, and menus_changed batches redraws onto the main loop and has each tracked tray
 * item serve its menu afresh. Choices from bars, popups and tray menus all reach item_chosen,
 * which runs predefined actions itself and passes the rest to the registered choice callback. Tray
 * views are tracked by raw pointer in trays_: each is added when shown and removed by its
 * destroyed callback.
 */
#include "ui_platform.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/context.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"
#include "image_decoder.hpp"
#include "main_thread.hpp"
#include "menu_view.hpp"
#include "status_notifier.hpp"

namespace fw::gtk {

Result<core::Pixels> GtkUiPlatform::decode_image(std::span<const std::uint8_t> bytes) {
  return gtk::decode_image(bytes);
}

Status GtkUiPlatform::check_accelerator(std::string_view text) {
  guint key = 0;
  GdkModifierType modifiers{};
  const std::string copy(text);
  // gtk_accelerator_parse needs a NUL-terminated string, hence the copy; text it cannot parse
  // leaves key at 0, as does a modifier alone such as "<Control>".
  gtk_accelerator_parse(copy.c_str(), &key, &modifiers);
  if (key == 0 || !gtk_accelerator_valid(key, modifiers))
    return fail("`" + copy + "` is not a GTK accelerator, such as <Control>q or <Control><Shift>F5");
  return {};
}

std::shared_ptr<WebViewWindow> GtkUiPlatform::window(std::string_view label) const {
  if (!backend_) return nullptr;
  for (const auto& window : backend_->windows())
    if (window->label() == label) return window;
  return nullptr;
}

Status GtkUiPlatform::set_window_menu(std::string_view window_label, std::shared_ptr<core::MenuNode> menu) {
  // The window must exist even to clear its menu; a null menu drops the window's own entry, so the
  // next draw falls back to the application menu.
  if (!window(window_label)) return fail("there is no window `" + std::string(window_label) + "`");
  if (menu)
    window_menus_.insert_or_assign(std::string(window_label), std::move(menu));
  else if (auto found = window_menus_.find(window_label); found != window_menus_.end())
    window_menus_.erase(found);
  draw_menu_bars();
  return {};
}

void GtkUiPlatform::set_app_menu(std::shared_ptr<core::MenuNode> menu) {
  app_menu_ = std::move(menu);
  draw_menu_bars();
}

void GtkUiPlatform::menus_changed() {
  // Drawn once after a run of changes, and never from inside a handler of a menu about to be
  // replaced.
  if (redraw_pending_) return;
  redraw_pending_ = true;
  // The weak pointer makes a task that outlives the platform do nothing; the flag is cleared
  // before drawing, so a change made during the draw schedules one more pass.
  post_to_main([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->redraw_pending_ = false;
      self->draw_menu_bars();
      for (StatusNotifierItem* tray : self->trays_) tray->menu_changed();
    }
  });
}

void GtkUiPlatform::draw_menu_bars() {
  FW_ASSERT_MAIN_THREAD();
  if (!backend_) return;
  const auto windows = backend_->windows();
  for (const auto& window : windows) {
    auto own = window_menus_.find(window->label());
    // The window's own menu wins over the application menu; with neither, the window's bar is
    // removed.
    const std::shared_ptr<core::MenuNode> menu = own != window_menus_.end() ? own->second : app_menu_;
    if (!menu) {
      window->set_menu_bar(nullptr, nullptr);
      continue;
    }
    // set_menu_bar takes its own reference to the group, so this wrapper's reference can be
    // dropped when the loop iteration ends.
    GObjectPtr<GtkAccelGroup> accelerators(gtk_accel_group_new());
    GtkWidget* bar = gtk_menu_bar_new();
    fill_menu(GTK_MENU_SHELL(bar), *menu, accelerators.get(), window->label(),
              [weak = weak_from_this()](const std::shared_ptr<core::MenuNode>& item, const std::string& label) {
                if (auto self = weak.lock()) self->item_chosen(item, label);
              });
    window->set_menu_bar(bar, accelerators.get());
  }
}

Status GtkUiPlatform::popup(std::shared_ptr<core::MenuNode> menu, std::string_view window_label,
                            std::optional<Point> at) {
  FW_ASSERT_MAIN_THREAD();
  auto target = window(window_label);
  if (!target || !target->web_view()) return fail("there is no window `" + std::string(window_label) + "`");
  GtkWidget* view = GTK_WIDGET(target->web_view());
  if (!gtk_widget_get_mapped(view)) return fail("the window `" + std::string(window_label) + "` is not shown");

  GtkWidget* shown = gtk_menu_new();
  // A popup gets no accelerator group, so its shortcuts are not bound; the window label is passed
  // so predefined items act on this window.
  fill_menu(GTK_MENU_SHELL(shown), *menu, nullptr, std::string(window_label),
            [weak = weak_from_this()](const std::shared_ptr<core::MenuNode>& item, const std::string& label) {
              if (auto self = weak.lock()) self->item_chosen(item, label);
            });
  gtk_menu_attach_to_widget(GTK_MENU(shown), view, nullptr);
  // GTK closes the menu before it activates the chosen item: the menu must outlive this signal.
  g_signal_connect(shown, "deactivate", G_CALLBACK(+[](GtkMenuShell* closed, gpointer) {
                     // The extra reference keeps the menu alive until the idle callback destroys
                     // it, after the chosen item has been activated.
                     g_object_ref(closed);
                     g_idle_add(
                         +[](gpointer held) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(held));
                           g_object_unref(held);
                           return G_SOURCE_REMOVE;
                         },
                         closed);
                   }),
                   nullptr);
  gtk_widget_show_all(shown);
  if (at) {
    // A 1×1 rectangle at the point, with both gravities north-west, puts the menu's top-left
    // corner there; fractional coordinates are truncated.
    const GdkRectangle rect{static_cast<int>(at->x), static_cast<int>(at->y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shown), gtk_widget_get_window(view), &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(shown), nullptr);
  }
  // A menu that did not become visible is destroyed here and reported as a failure.
  if (!gtk_widget_get_visible(shown)) {
    gtk_widget_destroy(shown);
    return fail("the menu could not be shown: another program holds the pointer");
  }
  return {};
}

std::unique_ptr<core::TrayView> GtkUiPlatform::show_tray_icon(const core::TrayIcon& icon) {
  // The icon owns its view, so the view may point back at it.
  StatusNotifierItem::Callbacks callbacks;
  // A left click at (10, 20) reaches tray_click_ as
  // {"kind":"click","button":"left","position":{"x":10,"y":20}}.
  callbacks.clicked = [weak = weak_from_this(), icon = &icon](const char* button, int x, int y) {
    auto self = weak.lock();
    if (self && self->tray_click_)
      self->tray_click_(*icon, Json{{"kind", "click"}, {"button", button}, {"position", Json{{"x", x}, {"y", y}}}});
  };
  callbacks.chosen = [weak = weak_from_this()](const std::shared_ptr<core::MenuNode>& item) {
    // Tray menus pass no window label, so predefined actions chosen there fall back to the first
    // window.
    if (auto self = weak.lock()) self->item_chosen(item, {});
  };
  callbacks.destroyed = [weak = weak_from_this()](StatusNotifierItem& gone) {
    // Erasing the item keeps menus_changed from calling into a view that is being destroyed.
    if (auto self = weak.lock()) self->trays_.erase(&gone);
  };
  auto view = std::make_unique<StatusNotifierItem>(icon, std::move(callbacks));
  // trays_ keeps only the raw pointer; ownership goes to the caller with the returned view.
  trays_.insert(view.get());
  return view;
}

void GtkUiPlatform::item_chosen(const std::shared_ptr<core::MenuNode>& item, const std::string& window_label) {
  // Predefined items never reach the choice callback.
  if (item->menu_kind() == core::MenuKind::Predefined) {
    run_predefined(item->action, window_label);
    return;
  }
  // A check item's new state shows in every other place the menu is drawn.
  if (item->menu_kind() == core::MenuKind::Check) menus_changed();
  if (choice_) choice_(*item);
}

void GtkUiPlatform::run_predefined(core::PredefinedAction action, const std::string& window_label) {
  using enum core::PredefinedAction;
  // An unknown or empty label falls back to the first of the backend's windows.
  std::shared_ptr<WebViewWindow> target = window(window_label);
  if (!target && backend_ && !backend_->windows().empty()) target = backend_->windows().front();
  // Quit is handled before any window is needed, so it works with no windows open.
  if (action == Quit) {
    if (backend_) backend_->request_exit(0, false);
    return;
  }
  if (!target || !target->web_view()) return;
  WebKitWebView* view = target->web_view();
  GtkWindow* window = target->gtk_window();
  // Each action is one step the user asked for; a failure leaves things as they were.
  switch (action) {
    case Copy:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Cut:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Paste:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case SelectAll:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Undo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Redo:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case Minimize:
      (void)target->minimize();
      break;
    case Maximize:
      (void)(target->is_maximized().value_or(false) ? target->unmaximize() : target->maximize());
      break;
    case Fullscreen: {
      // The GDK window state decides the toggle; a window not yet realized has no GDK window and
      // goes fullscreen.
      GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
      if (shown && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
    }
    case CloseWindow:
      (void)target->close();
      break;
    case About: {
      // backend_ is non-null here, because a target could only have been found through it.
      const AppConfig& config = backend_->app_handle().config();
      gtk_show_about_dialog(window, "program-name", config.product_name.c_str(), "version", config.version.c_str(),
                            nullptr);
      break;
    }
    // Separators do nothing; Quit has already returned above.
    case Separator:
    case Quit:
      break;
  }
}

}  // namespace fw::gtk
