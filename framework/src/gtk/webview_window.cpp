#include "webview_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "framework/detail/own_pages.hpp"
#include "framework/detail/scaling.hpp"
#include "gobject_ptr.hpp"
#include "main_thread.hpp"
#include "x11_window.hpp"

namespace fw::gtk {
namespace {

// How long a request is reported in place of what the window system says, once the window is
// on screen. A window manager that answers at all answers well within it; one that ignores a
// request (or changes it) is believed after it.
constexpr std::int64_t kSettleMicroseconds = 1'000'000;
// The zoom keys' step and limits, as zoom levels (1.0 is the page's own size).
constexpr double kZoomStep = 0.1;
constexpr double kZoomLeast = 0.3;
constexpr double kZoomMost = 3.0;
// A page process that ends again sooner than this after a reload is left ended.
constexpr std::int64_t kPageRestartSpacingMicroseconds = 10'000'000;

#ifdef FW_DEVELOPER_TOOLS
constexpr gboolean kDeveloperTools = TRUE;
#else
constexpr gboolean kDeveloperTools = FALSE;
#endif

std::uint32_t to_size(int logical, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical)) * static_cast<std::uint32_t>(std::max(1, scale));
}

int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / std::max(1, scale))); }

WindowEvent event_of(WindowEventKind kind) {
  WindowEvent event;
  event.kind = kind;
  return event;
}

Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  Monitor result;
  result.name = model ? model : "";
  result.position = {area.x * scale, area.y * scale};
  result.size = {to_size(area.width, scale), to_size(area.height, scale)};
  result.work_area = {{work.x * scale, work.y * scale}, {to_size(work.width, scale), to_size(work.height, scale)}};
  result.scale_factor = scale;
  return result;
}

// "rgba(6,13,9,1.000)" without the locale's decimal separator.
std::string css_color(Rgba color) {
  const unsigned thousandths = (static_cast<unsigned>(color.a) * 1000u + 127u) / 255u;
  std::string alpha = std::to_string(thousandths / 1000u) + ".";
  const std::string fraction = std::to_string(thousandths % 1000u);
  alpha += std::string(3 - fraction.size(), '0') + fraction;
  return "rgba(" + std::to_string(color.r) + "," + std::to_string(color.g) + "," + std::to_string(color.b) + "," +
         alpha + ")";
}

GdkRGBA gdk_color(Rgba color) { return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0}; }

}  // namespace

WebViewWindow::WebViewWindow(const WindowSettings& settings, WindowHost& host)
    : Window(settings.label), host_(host), maximizable_(settings.maximizable), minimizable_(settings.minimizable) {}

Result<std::shared_ptr<WebViewWindow>> WebViewWindow::create(const WindowSettings& settings, PagePainting painting,
                                                             WindowHost& host, BridgeHost& bridge_host) {
  FW_ASSERT_MAIN_THREAD();
  if (settings.label.empty()) return fail("a window needs a label");
  if (!(settings.width > 0.0) || !(settings.height > 0.0))
    return fail("window `" + settings.label + "` has no usable size");
  std::shared_ptr<WebViewWindow> window(new WebViewWindow(settings, host));
  window->build(settings, painting, bridge_host);
  return window;
}

void WebViewWindow::build(const WindowSettings& settings, PagePainting painting, BridgeHost& bridge_host) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(settings.width)),
                              static_cast<int>(std::lround(settings.height)));
  apply_min_max(settings);
  if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (settings.x && settings.y)
    gtk_window_move(window_, static_cast<int>(std::lround(*settings.x)), static_cast<int>(std::lround(*settings.y)));
  gtk_window_set_decorated(window_, settings.decorations);
  gtk_window_set_resizable(window_, settings.resizable);
  gtk_window_set_deletable(window_, settings.closable);
  gtk_window_set_keep_above(window_, settings.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, settings.skip_taskbar);
  gtk_window_set_focus_on_map(window_, settings.focus);

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // Each web view has its own content manager: the bridge's handler and page script are per
  // view, so a call always names the view it came from.
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
  // A page restored from the back-forward cache would keep an old bridge key and lose the
  // bridge; every load of the top-level page must run the page script afresh.
  webkit_settings_set_enable_page_cache(web_settings.get(), FALSE);
  // The inspector only in builds made for development (QUILVA_DEVTOOLS).
  webkit_settings_set_enable_developer_extras(web_settings.get(), kDeveloperTools);
  apply_page_painting(painting, web_settings.get());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), "settings",
                                       web_settings.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  if (settings.transparent) {
    // Needs a visual with an alpha channel (and a compositor to blend it); the window and its
    // view then paint nothing of their own unless a background colour is set.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }
  // The colour shows until the page paints its own.
  const Rgba clear{0, 0, 0, 0};
  (void)set_background_color(settings.background_color);
  (void)set_webview_background_color(settings.transparent ? settings.background_color.value_or(clear)
                                                          : settings.background_color);
  if (settings.zoom_hotkeys_enabled) connect_zoom_keys();

  bridge_ = std::make_unique<ScriptBridge>(view_, label(), label(), bridge_host);
  connect_signals();

  // The window exists on the display from the start, hidden until shown, so it can be found
  // and placed before it appears.
  gtk_widget_realize(GTK_WIDGET(window_));
  watch_window(gtk_widget_get_window(GTK_WIDGET(window_)), &x11_notes_);
  if (!settings.maximizable || !settings.minimizable) {
    // The window manager's own maximize and minimize (buttons, menu, keys) go by these hints.
    unsigned refused = GDK_FUNC_ALL;  // with ALL set, the other bits name what is refused
    if (!settings.maximizable) refused |= GDK_FUNC_MAXIMIZE;
    if (!settings.minimizable) refused |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(GTK_WIDGET(window_)), static_cast<GdkWMFunction>(refused));
  }

  if (settings.maximized) (void)maximize();
  if (settings.fullscreen) gtk_window_fullscreen(window_);
  if (settings.visible) (void)show();
  webkit_web_view_load_uri(view_, detail::page_url(settings.url).c_str());
}

void WebViewWindow::connect_zoom_keys() {
  // Ctrl with +, - or 0 zooms the page in, out, or back to its own size.
  g_signal_connect(view_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer) -> gboolean {
                     if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
                     auto* view = WEBKIT_WEB_VIEW(widget);
                     const double level = webkit_web_view_get_zoom_level(view);
                     switch (event->keyval) {
                       case GDK_KEY_plus:
                       case GDK_KEY_equal:
                       case GDK_KEY_KP_Add:
                         webkit_web_view_set_zoom_level(view, std::min(level + kZoomStep, kZoomMost));
                         return TRUE;
                       case GDK_KEY_minus:
                       case GDK_KEY_KP_Subtract:
                         webkit_web_view_set_zoom_level(view, std::max(level - kZoomStep, kZoomLeast));
                         return TRUE;
                       case GDK_KEY_0:
                       case GDK_KEY_KP_0:
                         webkit_web_view_set_zoom_level(view, 1.0);
                         return TRUE;
                       default:
                         return FALSE;
                     }
                   }),
                   nullptr);
}

void WebViewWindow::apply_min_max(const WindowSettings& settings) {
  GdkGeometry hints{};
  int mask = 0;
  if (settings.min_width || settings.min_height) {
    hints.min_width = static_cast<int>(std::lround(settings.min_width.value_or(0.0)));
    hints.min_height = static_cast<int>(std::lround(settings.min_height.value_or(0.0)));
    mask |= GDK_HINT_MIN_SIZE;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    min_size_ = PhysicalSize{to_size(hints.min_width, scale), to_size(hints.min_height, scale)};
  }
  if (settings.max_width || settings.max_height) {
    hints.max_width = settings.max_width ? static_cast<int>(std::lround(*settings.max_width)) : G_MAXSHORT;
    hints.max_height = settings.max_height ? static_cast<int>(std::lround(*settings.max_height)) : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

void WebViewWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<WebViewWindow*>(self)->on_close_requested();
                     return FALSE;  // never prevented: the window closes after the handler
                   }),
                   this);
  g_signal_connect(window_, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<WebViewWindow*>(self)->on_destroyed(); }),
                   this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<WebViewWindow*>(self)->on_configure_notified();
                     return FALSE;
                   }),
                   this);
  g_signal_connect_after(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                           static_cast<WebViewWindow*>(self)->on_configured();
                           return FALSE;
                         }),
                         this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                     static_cast<WebViewWindow*>(self)->on_state_changed(event->changed_mask, event->new_window_state);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                     static_cast<WebViewWindow*>(self)->on_scale_changed();
                   }),
                   this);
  auto on_focus = +[](GtkWidget*, GdkEventFocus* event, gpointer self) -> gboolean {
    auto* window = static_cast<WebViewWindow*>(self);
    WindowEvent focus = event_of(WindowEventKind::Focused);
    focus.focused = event->in != 0;
    window->host_.window_event(*window, focus);
    return FALSE;
  };
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);

  // The last press inside the page is what a drag of the window starts from.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                     static_cast<WebViewWindow*>(self)->on_button(event, true);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                     static_cast<WebViewWindow*>(self)->on_button(event, false);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* window = static_cast<WebViewWindow*>(self);
                     if (!window->bridge_) return;
                     if (event == WEBKIT_LOAD_STARTED) window->bridge_->renew_for_load();
                     if (event == WEBKIT_LOAD_COMMITTED) window->bridge_->page_committed();
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<WebViewWindow*>(self)->on_page_process_ended(view);
                   }),
                   this);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       // Pages open no windows of their own; outbound links go through the
                       // program's commands.
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       // A file dropped on the page and not taken by it would make WebKit open
                       // the file in place of the application.
                       if (uri && g_str_has_prefix(uri, "file:")) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                     }
                     return FALSE;
                   }),
                   nullptr);
}

WebViewWindow::~WebViewWindow() {
  if (window_) {
    // Only reached if the application drops a window it never closed; GTK keeps toplevels
    // alive on its own, so close it for real.
    unwatch_window(gtk_widget_get_window(GTK_WIDGET(window_)), &x11_notes_);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    bridge_.reset();
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (css_) g_object_unref(css_);
  if (accelerators_) g_object_unref(accelerators_);
}

void WebViewWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators) {
  FW_ASSERT_MAIN_THREAD();
  if (!window_) {
    if (bar) gtk_widget_destroy(g_object_ref_sink(bar));
    return;
  }
  if (menu_bar_) gtk_widget_destroy(std::exchange(menu_bar_, nullptr));
  if (accelerators_) {
    gtk_window_remove_accel_group(window_, accelerators_);
    g_object_unref(std::exchange(accelerators_, nullptr));
  }
  if (!bar) return;
  if (!column_) {
    // The first menu bar: the web view moves into a column below it, once.
    column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref(view_);
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_box_pack_end(GTK_BOX(column_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    g_object_unref(view_);
    gtk_container_add(GTK_CONTAINER(window_), column_);
    gtk_widget_show(column_);
  }
  menu_bar_ = bar;
  gtk_box_pack_start(GTK_BOX(column_), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  if (accelerators) {
    accelerators_ = GTK_ACCEL_GROUP(g_object_ref(accelerators));
    gtk_window_add_accel_group(window_, accelerators_);
  }
}

int WebViewWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

bool WebViewWindow::mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }

template <class T>
bool WebViewWindow::still_requested(const std::optional<Requested<T>>& requested) const {
  if (!requested) return false;
  // A hidden window gets its requests when it is mapped; until then they are the truth.
  return !mapped() || g_get_monotonic_time() - requested->since < kSettleMicroseconds;
}

PhysicalPosition WebViewWindow::reported_position() const {
  // For a hidden window GTK answers with where it will put the window when it is shown.
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  const int factor = scale();
  return {detail::to_physical(x, factor), detail::to_physical(y, factor)};
}

PhysicalSize WebViewWindow::reported_size() {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int factor = scale();
  PhysicalSize size{to_size(width, factor), to_size(height, factor)};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (mapped() && gdk_window) {
    // The outer size includes a frame the window manager may have put around the window.
    const FrameSize frame = frame_size(gdk_window, x11_notes_);
    size.width = std::max(size.width, to_size(frame.width, factor));
    size.height = std::max(size.height, to_size(frame.height, factor));
  }
  return size;
}

Result<PhysicalPosition> WebViewWindow::outer_position_impl() {
  if (still_requested(requested_position_)) return requested_position_->value;
  return reported_position();
}

Result<PhysicalSize> WebViewWindow::outer_size_impl() {
  if (still_requested(requested_size_)) return requested_size_->value;
  return reported_size();
}

Result<PhysicalPosition> WebViewWindow::inner_position_impl() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!mapped() || !gdk_window) return outer_position_impl();  // no frame around it yet
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const int factor = scale();
  return PhysicalPosition{x * factor, y * factor};
}

Result<PhysicalSize> WebViewWindow::inner_size_impl() {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int factor = scale();
  return PhysicalSize{to_size(width, factor), to_size(height, factor)};
}

Result<double> WebViewWindow::scale_factor_impl() { return static_cast<double>(scale()); }

Result<std::vector<Monitor>> WebViewWindow::available_monitors_impl() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_of(monitor));
  return monitors;
}

Result<std::optional<Monitor>> WebViewWindow::primary_monitor_impl() {
  GdkMonitor* primary = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_)));
  if (!primary) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_of(primary));
}

Result<std::optional<Monitor>> WebViewWindow::current_monitor_impl() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return std::optional<Monitor>();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk_window);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_of(monitor));
}

Result<CursorPosition> WebViewWindow::cursor_position_impl() {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("the display has no pointer");
  double x = 0.0, y = 0.0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  const double factor = scale();
  return CursorPosition{x * factor, y * factor};
}

Status WebViewWindow::set_position_impl(PhysicalPosition position) {
  const int factor = scale();
  // At scale 1 the logical coordinate is the physical one; at 2 and more it is smaller.
  const auto x = static_cast<int>(detail::to_logical(position.x, factor));
  const auto y = static_cast<int>(detail::to_logical(position.y, factor));
  gtk_window_move(window_, x, y);
  // A shown window is moved by this very request (GTK sends it at once); its serial says when
  // the server has carried it out.
  const std::uint64_t serial = mapped() ? last_request_serial(gtk_widget_get_window(GTK_WIDGET(window_))) : 0;
  requested_position_ = Requested<PhysicalPosition>{
      {detail::to_physical(x, factor), detail::to_physical(y, factor)}, g_get_monotonic_time(), serial};
  return {};
}

Status WebViewWindow::set_size_impl(PhysicalSize size) {
  const int factor = scale();
  // The size asked for is the outer one; GTK sizes the window without the manager's frame.
  PhysicalSize frame_extra{};
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_)); gdk_window && mapped()) {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    const FrameSize frame = frame_size(gdk_window, x11_notes_);
    frame_extra = {to_size(std::max(0, frame.width - width), factor),
                   to_size(std::max(0, frame.height - height), factor)};
  }
  PhysicalSize outer = size;
  if (min_size_) {
    outer.width = std::max(outer.width, min_size_->width + frame_extra.width);
    outer.height = std::max(outer.height, min_size_->height + frame_extra.height);
  }
  const int width =
      std::max(1, to_logical(static_cast<double>(outer.width - std::min(outer.width, frame_extra.width)), factor));
  const int height =
      std::max(1, to_logical(static_cast<double>(outer.height - std::min(outer.height, frame_extra.height)), factor));
  gtk_window_resize(window_, width, height);
  requested_size_ = Requested<PhysicalSize>{
      {to_size(width, factor) + frame_extra.width, to_size(height, factor) + frame_extra.height},
      g_get_monotonic_time()};
  return {};
}

Status WebViewWindow::show_impl() {
  if (!mapped()) {
    // Until the window manager has placed the new window, report where GTK asks for it.
    const std::int64_t now = g_get_monotonic_time();
    requested_position_ = Requested<PhysicalPosition>{outer_position().value_or(PhysicalPosition{}), now};
    requested_size_ = Requested<PhysicalSize>{outer_size().value_or(PhysicalSize{}), now};
    if (requested_maximized_) requested_maximized_->since = now;
  }
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Status WebViewWindow::minimize_impl() {
  gtk_window_iconify(window_);
  return {};
}

Status WebViewWindow::unminimize_impl() {
  gtk_window_deiconify(window_);
  return {};
}

Status WebViewWindow::maximize_impl() {
  if (!is_maximized().value_or(false))
    normal_ = Geometry{outer_position().value_or(PhysicalPosition{}), outer_size().value_or(PhysicalSize{})};
  requested_maximized_ = Requested<bool>{true, g_get_monotonic_time()};
  gtk_window_maximize(window_);
  return {};
}

Status WebViewWindow::unmaximize_impl() {
  const bool was_maximized = is_maximized().value_or(false);
  const std::int64_t now = g_get_monotonic_time();
  requested_maximized_ = Requested<bool>{false, now};
  gtk_window_unmaximize(window_);
  if (was_maximized && normal_) {
    // The manager restores the geometry the window had; report it from now on.
    requested_position_ = Requested<PhysicalPosition>{normal_->position, now};
    requested_size_ = Requested<PhysicalSize>{normal_->size, now};
  }
  return {};
}

Result<bool> WebViewWindow::is_maximized_impl() {
  if (still_requested(requested_maximized_)) return requested_maximized_->value;
  return maximized_;
}

Result<bool> WebViewWindow::is_visible_impl() { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); }

Result<bool> WebViewWindow::is_minimized_impl() { return (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }

Result<bool> WebViewWindow::is_fullscreen_impl() { return (window_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

Result<bool> WebViewWindow::is_focused_impl() { return static_cast<bool>(gtk_window_has_toplevel_focus(window_)); }

Result<bool> WebViewWindow::is_enabled_impl() {
  return static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(window_)));
}

Result<bool> WebViewWindow::is_decorated_impl() { return static_cast<bool>(gtk_window_get_decorated(window_)); }

Result<bool> WebViewWindow::is_resizable_impl() { return static_cast<bool>(gtk_window_get_resizable(window_)); }

Result<bool> WebViewWindow::is_maximizable_impl() { return maximizable_; }

Result<bool> WebViewWindow::is_minimizable_impl() { return minimizable_; }

Result<bool> WebViewWindow::is_closable_impl() { return static_cast<bool>(gtk_window_get_deletable(window_)); }

Result<bool> WebViewWindow::is_always_on_top_impl() { return (window_state_ & GDK_WINDOW_STATE_ABOVE) != 0; }

Result<Theme> WebViewWindow::theme_impl() {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // A theme's dark variant is named "<theme>-dark" (Adwaita-dark) or "<theme>:dark".
  const std::string theme_name = name ? name : "";
  g_free(name);
  const bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return dark ? Theme::Dark : Theme::Light;
}

Status WebViewWindow::toggle_devtools_impl() {
  if (!view_) return fail("the window is closed");
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_)))
    return fail("developer tools are off in this build");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view of its own only while it is open.
  if (webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

Result<std::string> WebViewWindow::title_impl() {
  const char* text = gtk_window_get_title(window_);
  return std::string(text ? text : "");
}

Status WebViewWindow::set_focus_impl() {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return fail("the window is not visible");
  // X11 window managers refuse focus requests without a real timestamp.
  guint32 time = gtk_get_current_event_time();
  if (time == GDK_CURRENT_TIME) time = server_time(gtk_widget_get_window(GTK_WIDGET(window_)));
  gtk_window_present_with_time(window_, time);
  return {};
}

Status WebViewWindow::close_impl() {
  // The same road as the window manager's close button, taken right after the current call
  // returns: the caller's reply still reaches the page before the view goes away.
  post_to_main([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->window_) return;
    self->on_close_requested();
    if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
  });
  return {};
}

Status WebViewWindow::start_dragging_impl() {
  if (!mapped()) return fail("the window is not visible");
  if (!last_press_.held) return fail("no mouse button is held down on the window");
  gtk_window_begin_move_drag(window_, static_cast<int>(last_press_.button),
                             static_cast<int>(std::lround(last_press_.x_root)),
                             static_cast<int>(std::lround(last_press_.y_root)), last_press_.time);
  last_press_.held = false;  // the window manager has the pointer now
  return {};
}

Status WebViewWindow::set_background_color_impl(std::optional<Rgba> color) {
  const std::string css = color ? "window { background-color: " + css_color(*color) + "; }" : std::string();
  GError* raw_error = nullptr;
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()), &raw_error);
  GErrorPtr error(raw_error);
  if (error) return fail(std::string("cannot set the window background: ") + error->message);
  return {};
}

Status WebViewWindow::set_webview_background_color_impl(std::optional<Rgba> color) {
  // Without a colour the view paints WebKit's own default, opaque white.
  const GdkRGBA rgba = gdk_color(color.value_or(Rgba{255, 255, 255, 255}));
  webkit_web_view_set_background_color(view_, &rgba);
  return {};
}

void WebViewWindow::on_close_requested() { host_.window_event(*this, event_of(WindowEventKind::CloseRequested)); }

void WebViewWindow::on_destroyed() {
  auto self = shared_from_this();  // the host may drop its reference below
  unwatch_window(gtk_widget_get_window(GTK_WIDGET(window_)), &x11_notes_);
  bridge_.reset();
  window_ = nullptr;
  view_ = nullptr;
  mark_closed();
  host_.window_event(*this, event_of(WindowEventKind::Destroyed));
  host_.window_destroyed(*this);
}

void WebViewWindow::on_configure_notified() {
  // Runs before GTK's own handler, which ends the signal for a move that leaves the size alone.
  // The position is asked of the server, so it is current here already.
  const PhysicalPosition position = reported_position();
  // A move the server has carried out is answered by now: this notification is the window
  // manager's answer or something newer, such as the user moving the window meanwhile.
  const bool move_done = requested_position_ && requested_position_->serial != 0 &&
                         x11_notes_.configure_serial >= requested_position_->serial;
  if (requested_position_ && (requested_position_->value == position || move_done ||
                              g_get_monotonic_time() - requested_position_->since >= kSettleMicroseconds))
    requested_position_.reset();
  if (!(position == last_position_)) {
    last_position_ = position;
    WindowEvent moved = event_of(WindowEventKind::Moved);
    moved.position = position;
    host_.window_event(*this, moved);
  }
}

void WebViewWindow::on_configured() {
  // After GTK has taken the new size in; GTK lets only size changes get this far.
  const PhysicalPosition position = reported_position();
  const PhysicalSize size = reported_size();
  const std::int64_t now = g_get_monotonic_time();
  // The window system has answered; a request it matched, or an old one it did not, is done.
  if (requested_size_ && (requested_size_->value == size || now - requested_size_->since >= kSettleMicroseconds))
    requested_size_.reset();
  const bool maximizing = still_requested(requested_maximized_) && requested_maximized_->value;
  if (!maximized_ && !maximizing) normal_ = Geometry{position, size};
  if (!(size == last_size_)) {
    last_size_ = size;
    WindowEvent resized = event_of(WindowEventKind::Resized);
    resized.new_inner_size = size;
    host_.window_event(*this, resized);
  }
}

void WebViewWindow::on_state_changed(unsigned changed, unsigned state) {
  window_state_ = state;
  if (!(changed & GDK_WINDOW_STATE_MAXIMIZED)) return;
  maximized_ = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (requested_maximized_ && requested_maximized_->value == maximized_) requested_maximized_.reset();
}

void WebViewWindow::on_scale_changed() {
  if (!window_) return;
  const int factor = scale();
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(window_), &allocation);
  WindowEvent event = event_of(WindowEventKind::ScaleChanged);
  event.scale_factor = static_cast<double>(factor);
  event.new_inner_size = {to_size(allocation.width, factor), to_size(allocation.height, factor)};
  host_.window_event(*this, event);
}

void WebViewWindow::on_page_process_ended(WebKitWebView* view) {
  // Without its page process the window would stay blank for good: load the page again, but
  // not in a loop if it keeps ending at once.
  const std::int64_t now = g_get_monotonic_time();
  if (now - last_page_restart_ < kPageRestartSpacingMicroseconds) return;
  last_page_restart_ = now;
  webkit_web_view_reload(view);
}

void WebViewWindow::on_button(const GdkEvent* event, bool pressed) {
  const GdkEventButton& button = event->button;
  if (pressed) {
    if (button.type != GDK_BUTTON_PRESS) return;  // double and triple clicks repeat a press
    last_press_ = {button.button, button.time, button.x_root, button.y_root, true};
  } else if (button.button == last_press_.button) {
    last_press_.held = false;
  }
}

}  // namespace fw::gtk
