#pragma once
// The GTK application behind the core: the windows, the loop, delivery of events to the pages
// and the way out of the process. Calls from the pages go to the core's router.
//
// Thread: main thread, except the members that say "any thread"; those only post work to the
// main thread or read what was fixed before the loop started.
#include <memory>
#include <string>
#include <vector>

#include "framework/builder.hpp"
#include "framework/detail/app_core.hpp"
#include "page_painting.hpp"
#include "script_bridge.hpp"
#include "webview_window.hpp"

namespace fw::gtk {

class GtkBackend final : public detail::Backend, public BridgeHost, public WindowHost {
 public:
  // The program's hooks into the run, as the application build hands them over.
  struct ProgramHooks {
    SetupHook setup;
    WindowEventHandler window_events;
  };

  GtkBackend(ProgramHooks hooks, PagePainting painting);

  // The core that owns this backend; kept weakly, the core owns us.
  void attach(std::weak_ptr<detail::AppCore> core) { core_ = std::move(core); }
  // Creates the windows, calls the setup hook, runs the loop and ends the process.
  [[noreturn]] void run(RunEventHandler on_run_event);

  // The open windows, in creation order.
  [[nodiscard]] const std::vector<std::shared_ptr<WebViewWindow>>& windows() const { return windows_; }

  // detail::Backend
  void emit_to_webviews(std::string_view event, const Json& payload) override;                        // any thread
  void emit_to_window(std::string_view label, std::string_view event, const Json& payload) override;  // any thread
  void listen_in_page(std::string_view webview, const std::string& event, std::uint64_t id) override;
  void unlisten_in_page(std::string_view webview, const std::string& event, std::uint64_t id) override;
  std::shared_ptr<Window> find_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> all_windows() override;
  void post_to_main(std::function<void()> fn) override;   // any thread
  void request_exit(int code, bool restart) override;     // any thread
  Result<std::filesystem::path> resource_dir() override;  // any thread

  // BridgeHost
  [[nodiscard]] AppHandle app_handle() const override;
  void page_ended(ScriptBridge& from) override;

  // WindowHost
  void window_event(WebViewWindow& window, const WindowEvent& event) override;
  void window_destroyed(WebViewWindow& window) override;

 private:
  [[nodiscard]] ScriptBridge* find_bridge(std::string_view webview);
  void deliver_event(std::string_view only_label, const std::string& event, const std::string& payload_json);
  void quit_loop();
  // The session or a user asks the program to end (by a signal): close as the user would.
  void watch_end_requests();
  void end_requested();
  [[noreturn]] void finish();

  // Set once, before the loop starts and before any other thread exists; read from any thread.
  std::weak_ptr<detail::AppCore> core_;  // the core owns us
  PagePainting painting_;                // for every web view

  // Main thread only. Work from other threads reaches these through post_to_main.
  ProgramHooks hooks_;
  RunEventHandler on_run_event_;
  std::vector<std::shared_ptr<WebViewWindow>> windows_;  // in creation order
  bool loop_running_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;
  bool restart_ = false;
};

}  // namespace fw::gtk
