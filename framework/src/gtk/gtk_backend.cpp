#include "gtk_backend.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "main_thread.hpp"

namespace fw::gtk {
namespace {

constexpr int kStartupFailed = 101;

[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  // No static destructors: worker tasks may still hold application state, and the loop's
  // objects die with the process anyway.
  std::_Exit(code);
}

// Starts the program again in place of this process, with the arguments it was started with.
// Returns only when that fails.
std::string restart_process() {
  std::string raw;
  if (FILE* cmdline = std::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, cmdline)) > 0;) raw.append(buffer, got);
    std::fclose(cmdline);
  }
  std::vector<std::string> args;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("program");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The program's file by its path: an update may have put a new file there, and the new
  // program is the one to start. /proc/self/exe would run the replaced one.
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  if (!error && !path.empty()) execv(path.c_str(), argv.data());
  execv("/proc/self/exe", argv.data());
  return std::strerror(errno);
}

}  // namespace

GtkBackend::GtkBackend(ProgramHooks hooks) : hooks_(std::move(hooks)) {}

AppHandle GtkBackend::app_handle() const { return AppHandle(core_.lock()); }

void GtkBackend::run(RunEventHandler on_run_event) {
  FW_ASSERT_MAIN_THREAD();
  on_run_event_ = std::move(on_run_event);
  const AppHandle handle = app_handle();
  for (const auto& settings : handle.config().windows) {
    if (!settings.create) continue;
    auto window = find_window(settings.label) ? Result<std::shared_ptr<WebViewWindow>>(fail("the label is taken"))
                                              : WebViewWindow::create(settings, *this, *this);
    if (!window) {
      std::fprintf(stderr, "failed to create the window `%s`: %s\n", settings.label.c_str(), window.error().c_str());
      end_process(kStartupFailed);
    }
    windows_.push_back(std::move(*window));
  }
  if (hooks_.setup) {
    if (auto status = hooks_.setup(handle); !status) {
      std::fprintf(stderr, "the application setup failed: %s\n", status.error().c_str());
      end_process(kStartupFailed);
    }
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
  if (on_run_event_) {
    on_run_event_(handle, RunEvent{RunEventKind::ExitRequested, exit_code_});
    on_run_event_(handle, RunEvent{RunEventKind::Exit, exit_code_});
  }
  if (restart_) {
    const std::string error = restart_process();
    std::fprintf(stderr, "failed to restart the application: %s\n", error.c_str());
    end_process(kStartupFailed);
  }
  end_process(exit_code_);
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
  post_to_main([this, label = std::string(label), event = std::string(event),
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
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's folder: " + error.message());
  return exe.parent_path();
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
