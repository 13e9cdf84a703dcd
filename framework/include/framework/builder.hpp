#pragma once
// Assembling and running the application.
//
// Thread: main thread.
#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/context.hpp"
#include "framework/plugin.hpp"
#include "framework/request.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace fw {

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  int exit_code = 0;  // ExitRequested, Exit
};

using SetupHook = std::function<Status(const AppHandle&)>;
// Called with the application handle of the window concerned.
using WindowEventHandler = std::function<void(const AppHandle&, Window&, const WindowEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

class App;

class Builder {
 public:
  Builder() = default;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // Registers one managed state of type T, constructed in place.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    states_.emplace_back(std::type_index(typeid(T)), std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(CommandHandler handler);

  // Builds the application: the window system is opened and the plugins are initialised in
  // the order added. Windows are created when the loop starts.
  [[nodiscard]] Result<App> build(AppContext context) &&;

 private:
  friend class App;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
  SetupHook setup_;
  WindowEventHandler window_event_handler_;
  CommandHandler command_handler_;
};

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  [[nodiscard]] AppHandle handle() const { return AppHandle(core_); }

  // Creates the configured windows, calls the setup hook, runs the event loop and ends the
  // process when the loop ends (exit code 0, or the code asked for). Never returns.
  [[noreturn]] void run(RunEventHandler on_run_event) &&;

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw
