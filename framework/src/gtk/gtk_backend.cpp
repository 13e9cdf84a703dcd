#include "gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "main_thread.hpp"
#include "os/executable_dir.hpp"
#include "os/exit.hpp"
#include "os/process.hpp"

namespace fw::gtk {

GtkBackend::GtkBackend(ProgramHooks hooks, PagePainting painting) : painting_(painting), hooks_(std::move(hooks)) {}

AppHandle GtkBackend::app_handle() const { return AppHandle(core_.lock()); }

void GtkBackend::run(RunEventHandler on_run_event) {
  FW_ASSERT_MAIN_THREAD();
  on_run_event_ = std::move(on_run_event);
  watch_end_requests();
  const AppHandle handle = app_handle();
  for (const auto& settings : handle.config().windows) {
    if (!settings.create) continue;
    auto window = find_window(settings.label) ? Result<std::shared_ptr<WebViewWindow>>(fail("the label is taken"))
                                              : WebViewWindow::create(settings, painting_, *this, *this);
    if (!window) os::exit_with_failure("failed to create the window `" + settings.label + "`: " + window.error());
    windows_.push_back(std::move(*window));
  }
  if (hooks_.setup) {
    if (auto status = hooks_.setup(handle); !status)
      os::exit_with_failure("the application setup failed: " + status.error());
  }
  if (on_run_event_) on_run_event_(handle, RunEvent{RunEventKind::Ready, 0});
  if (!quit_requested_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  finish();
}

void GtkBackend::finish() {
  const AppHandle handle = app_handle();
  // The pages end with the program, and what they made with them: a tray icon leaves the
  // desktop and its picture file is removed.
  if (auto core = core_.lock())
    for (const auto& window : std::vector(windows_)) core->router().page_ended(window->label());
  if (on_run_event_) {
    on_run_event_(handle, RunEvent{RunEventKind::ExitRequested, exit_code_});
    on_run_event_(handle, RunEvent{RunEventKind::Exit, exit_code_});
  }
  if (restart_) {
    os::exit_with_failure("failed to restart the application: " + os::restart_in_place());
  }
  // No static destructors: worker tasks may still hold application state, and the loop's
  // objects die with the process anyway.
  os::exit_now(exit_code_);
}

void GtkBackend::watch_end_requests() {
  // A logout (SIGHUP), a terminal's Ctrl-C or its closing, or a plain `kill`. Their default
  // action would end the process on the spot, past the application's close handling and with
  // whatever it started (the engine) left running. Watched from the loop, so they are handled
  // between other work; one that comes before the loop runs waits for it.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal_number,
        +[](gpointer self) -> gboolean {
          static_cast<GtkBackend*>(self)->end_requested();
          return G_SOURCE_CONTINUE;
        },
        this);
}

void GtkBackend::end_requested() {
  FW_ASSERT_MAIN_THREAD();
  // The same road as the user closing every window: each gets its close request, then goes;
  // the last one gone ends the loop with 0.
  if (windows_.empty()) return quit_loop();
  const auto windows = windows_;
  for (const auto& window : windows) (void)window->close();
}

void GtkBackend::quit_loop() {
  quit_requested_ = true;
  if (loop_running_) gtk_main_quit();
}

void GtkBackend::emit_to_webviews(std::string_view event, const Json& payload) {
  // Serialised here, delivered in order on the main thread whatever thread emits.
  post_to_main([this, event = std::string(event), text = payload.dump(-1, ' ', false, Json::error_handler_t::replace)] {
    deliver_event({}, event, text);
  });
}

void GtkBackend::deliver_event(std::string_view only_label, const std::string& event, const std::string& payload_json) {
  FW_ASSERT_MAIN_THREAD();
  // A listener may close a window; walk a copy.
  const auto windows = windows_;
  for (const auto& window : windows) {
    if (!only_label.empty() && window->label() != only_label) continue;
    if (ScriptBridge* bridge = window->bridge()) bridge->deliver_event(event, payload_json);
  }
}

void GtkBackend::emit_to_window(std::string_view label, std::string_view event, const Json& payload) {
  post_to_main(
      [this, label = std::string(label), event = std::string(event),
       text = payload.dump(-1, ' ', false, Json::error_handler_t::replace)] { deliver_event(label, event, text); });
}

ScriptBridge* GtkBackend::find_bridge(std::string_view webview) {
  FW_ASSERT_MAIN_THREAD();
  for (const auto& window : windows_)
    if (ScriptBridge* bridge = window->bridge(); bridge && bridge->webview_label() == webview) return bridge;
  return nullptr;
}

void GtkBackend::listen_in_page(std::string_view webview, const std::string& event, std::uint64_t id) {
  if (ScriptBridge* bridge = find_bridge(webview)) bridge->add_listener(event, id);
}

void GtkBackend::unlisten_in_page(std::string_view webview, const std::string& event, std::uint64_t id) {
  if (ScriptBridge* bridge = find_bridge(webview)) bridge->remove_listener(event, id);
}

std::shared_ptr<Window> GtkBackend::find_window(std::string_view label) {
  FW_ASSERT_MAIN_THREAD();
  for (const auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkBackend::all_windows() {
  FW_ASSERT_MAIN_THREAD();
  return {windows_.begin(), windows_.end()};
}

void GtkBackend::post_to_main(std::function<void()> fn) { gtk::post_to_main(std::move(fn)); }

void GtkBackend::request_exit(int code, bool restart) {
  post_to_main([this, code, restart] {
    exit_code_ = code;
    restart_ = restart_ || restart;
    quit_loop();
  });
}

Result<std::filesystem::path> GtkBackend::resource_dir() {
  auto folder = os::executable_dir();
  if (!folder) return fail("cannot find the program's folder: " + folder.error());
  return folder;
}

void GtkBackend::window_event(WebViewWindow& window, const WindowEvent& event) {
  FW_ASSERT_MAIN_THREAD();
  if (hooks_.window_events) hooks_.window_events(app_handle(), window, event);
}

void GtkBackend::page_ended(ScriptBridge& from) {
  FW_ASSERT_MAIN_THREAD();
  if (auto core = core_.lock()) core->router().page_ended(from.webview_label());
}

void GtkBackend::window_destroyed(WebViewWindow& window) {
  FW_ASSERT_MAIN_THREAD();
  // The window's one web view carries the window's label.
  if (auto core = core_.lock()) core->router().page_ended(window.label());
  std::erase_if(windows_, [&](const auto& held) { return held.get() == &window; });
  if (windows_.empty()) quit_loop();
}

}  // namespace fw::gtk
