#pragma once
// A top-level GTK window holding one WebKit web view: the GTK form of fw::Window.
//
// Thread: main thread, every member. X11 carries out window requests asynchronously, so the
// window keeps what was asked (position, size, maximized state, the geometry to restore) and
// reports that until the window system's answer arrives; a read right after a change sees the
// change without waiting on the display.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/context.hpp"
#include "framework/window.hpp"
#include "page_painting.hpp"
#include "script_bridge.hpp"
#include "x11_window.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _WebKitWebView WebKitWebView;
typedef union _GdkEvent GdkEvent;

namespace fw::gtk {

class WebViewWindow;

// What a window tells the application. Thread: main thread.
class WindowHost {
 public:
  virtual void window_event(WebViewWindow& window, const WindowEvent& event) = 0;
  // The window is gone; called once, after its Destroyed event.
  virtual void window_destroyed(WebViewWindow& window) = 0;

 protected:
  ~WindowHost() = default;
};

class WebViewWindow final : public Window, public std::enable_shared_from_this<WebViewWindow> {
 public:
  // Builds the window and its web view from `settings` and starts loading the page. The
  // window is shown now only when the settings ask for a visible window.
  [[nodiscard]] static Result<std::shared_ptr<WebViewWindow>> create(const WindowSettings& settings,
                                                                     PagePainting painting, WindowHost& host,
                                                                     BridgeHost& bridge_host);
  ~WebViewWindow() override;

  // Null once the window is closed.
  [[nodiscard]] ScriptBridge* bridge() { return bridge_.get(); }
  // Null once the window is closed.
  [[nodiscard]] WebKitWebView* web_view() const { return window_ ? view_ : nullptr; }
  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }

  // Puts `bar` (a new menu bar the window takes over; null for none) above the web view, and
  // makes `accelerators` (may be null) the window's menu accelerators in place of earlier ones.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accelerators);

 protected:
  [[nodiscard]] Result<PhysicalPosition> outer_position_impl() override;
  [[nodiscard]] Result<PhysicalPosition> inner_position_impl() override;
  [[nodiscard]] Result<PhysicalSize> outer_size_impl() override;
  [[nodiscard]] Result<PhysicalSize> inner_size_impl() override;
  [[nodiscard]] Result<double> scale_factor_impl() override;
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors_impl() override;
  [[nodiscard]] Result<std::optional<Monitor>> primary_monitor_impl() override;
  [[nodiscard]] Result<std::optional<Monitor>> current_monitor_impl() override;
  [[nodiscard]] Result<CursorPosition> cursor_position_impl() override;
  [[nodiscard]] Status set_position_impl(PhysicalPosition position) override;
  [[nodiscard]] Status set_size_impl(PhysicalSize size) override;
  [[nodiscard]] Result<std::string> title_impl() override;
  [[nodiscard]] Status show_impl() override;
  [[nodiscard]] Status minimize_impl() override;
  [[nodiscard]] Status unminimize_impl() override;
  [[nodiscard]] Status maximize_impl() override;
  [[nodiscard]] Status unmaximize_impl() override;
  [[nodiscard]] Result<bool> is_maximized_impl() override;
  [[nodiscard]] Result<bool> is_minimized_impl() override;
  [[nodiscard]] Result<bool> is_fullscreen_impl() override;
  [[nodiscard]] Result<bool> is_visible_impl() override;
  [[nodiscard]] Result<bool> is_focused_impl() override;
  [[nodiscard]] Result<bool> is_enabled_impl() override;
  [[nodiscard]] Result<bool> is_decorated_impl() override;
  [[nodiscard]] Result<bool> is_resizable_impl() override;
  [[nodiscard]] Result<bool> is_maximizable_impl() override;
  [[nodiscard]] Result<bool> is_minimizable_impl() override;
  [[nodiscard]] Result<bool> is_closable_impl() override;
  [[nodiscard]] Result<bool> is_always_on_top_impl() override;
  [[nodiscard]] Result<Theme> theme_impl() override;
  [[nodiscard]] Status toggle_devtools_impl() override;
  [[nodiscard]] Status set_focus_impl() override;
  [[nodiscard]] Status close_impl() override;
  [[nodiscard]] Status start_dragging_impl() override;
  [[nodiscard]] Status set_background_color_impl(std::optional<Rgba> color) override;
  [[nodiscard]] Status set_webview_background_color_impl(std::optional<Rgba> color) override;

 private:
  WebViewWindow(const WindowSettings& settings, WindowHost& host);

  template <class T>
  struct Requested {
    T value;
    std::int64_t since;        // g_get_monotonic_time() of the request
    std::uint64_t serial = 0;  // of the X request that carries it; 0 when none was sent yet
  };
  struct Geometry {
    PhysicalPosition position;
    PhysicalSize size;
  };
  struct ButtonPress {
    unsigned button = 0;
    std::uint32_t time = 0;
    double x_root = 0.0;
    double y_root = 0.0;
    bool held = false;
  };

  void build(const WindowSettings& settings, PagePainting painting, BridgeHost& bridge_host);
  void connect_signals();
  [[nodiscard]] int scale() const;
  [[nodiscard]] bool mapped() const;
  [[nodiscard]] PhysicalPosition reported_position() const;
  [[nodiscard]] PhysicalSize reported_size();  // may ask the server and keep its answer
  template <class T>
  [[nodiscard]] bool still_requested(const std::optional<Requested<T>>& requested) const;
  void apply_min_max(const WindowSettings& settings);
  void connect_zoom_keys();

  // Signal handlers.
  void on_close_requested();
  void on_destroyed();
  void on_configure_notified();
  void on_configured();
  void on_state_changed(unsigned changed, unsigned state);
  void on_scale_changed();
  void on_button(const GdkEvent* event, bool pressed);
  void on_page_process_ended(WebKitWebView* view);

  // Every member below is the main thread's; nothing here is touched from another thread.
  WindowHost& host_;
  // GTK objects, null once the window is destroyed.
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  GtkWidget* column_ = nullptr;    // menu bar above web view, once a menu bar was set
  GtkWidget* menu_bar_ = nullptr;  // owned by column_
  GtkAccelGroup* accelerators_ = nullptr;
  std::unique_ptr<ScriptBridge> bridge_;

  // From the settings.
  std::optional<PhysicalSize> min_size_;  // physical, at the scale of creation
  bool maximizable_ = true;
  bool minimizable_ = true;
  // What the program asked for and the window system has not confirmed yet.
  std::optional<Requested<PhysicalPosition>> requested_position_;
  std::optional<Requested<PhysicalSize>> requested_size_;
  std::optional<Requested<bool>> requested_maximized_;
  // What the window system last reported.
  bool maximized_ = false;
  unsigned window_state_ = 0;       // GdkWindowState
  WindowNotes x11_notes_;           // what the window's X events said (x11_window.hpp)
  std::optional<Geometry> normal_;  // last known geometry while not maximized
  PhysicalPosition last_position_;
  PhysicalSize last_size_;
  // Input and page process.
  ButtonPress last_press_;
  std::int64_t last_page_restart_ = -(1LL << 62);  // g_get_monotonic_time() of the last reload
};

}  // namespace fw::gtk
