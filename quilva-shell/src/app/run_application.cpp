#include "app/run_application.hpp"

#include <exception>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/engine_commands.hpp"
#include "app/second_instance.hpp"
#include "context/generate_context.hpp"
#include "engine/engine_state.hpp"
#include "engine/engine_supervisor.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/plugins/updater.hpp"
#include "os/exit.hpp"
#include "os/result.hpp"
#include "os/thread_with_stack.hpp"
#include "update/pending_update.hpp"

namespace quilva {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;  // 8 MiB

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
fw::AppContext make_context_on_own_thread(fw::AssetTable assets) {
  std::optional<fw::Result<fw::AppContext>> result;
  auto built = os::run_on_thread_with_stack(kContextThreadStack, [&] {
    // Building reports its failures as values; only running out of memory can throw here, and
    // it must end start-up with its message and code like any other failure, not abort the
    // process.
    try {
      result = generate_context(std::move(assets));
    } catch (const std::exception& error) {
      result = fw::Result<fw::AppContext>(fw::fail(error.what()));
    }
  });
  if (!built) os::exit_with_failure("unable to create thread with 8MiB stack: " + built.error());
  if (!result || !*result)
    os::exit_with_failure("the application context failed during its creation: " +
                          (result ? result->error() : std::string("no result")));
  return std::move(**result);
}

}  // namespace

void run_application() {
  fw::Builder builder;
  builder.plugin(fw::plugins::single_instance(on_second_instance))
      .plugin(fw::plugins::updater())
      .manage<EngineState>()
      .manage<PendingUpdate>()
      .setup(setup_app)
      .on_window_event(handle_window_event)
      .invoke_handler(
          [engine = supervised_engine()](fw::InvokeRequest& request) { return dispatch_command(request, engine); });

  fw::AssetTable assets = fw::AssetTable::embedded();
  fw::AppContext context = make_context_on_own_thread(std::move(assets));

  auto app = std::move(builder).build(std::move(context));
  if (!app) os::exit_with_failure("error al iniciar QUILVA: " + app.error());
  std::move(*app).run(handle_run_event);
}

fw::Status setup_app(const fw::AppHandle& app) {
  fw::AppHandle copy = app;
  start_engine(std::move(copy));
  return {};
}

void handle_window_event(const fw::AppHandle& app, fw::Window& window, const fw::WindowEvent& event) {
  switch (event.kind) {
    case fw::WindowEventKind::CloseRequested:
      // Stop the engine before the window goes; the close itself is never prevented.
      shutdown_engine(app);
      break;
    case fw::WindowEventKind::ScaleChanged:
      // Keep the window's physical size across a display-scale change.
      if (auto size = window.outer_size()) (void)window.set_size(*size);
      break;
    default:
      break;
  }
}

void handle_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
  if (event.kind == fw::RunEventKind::Exit) shutdown_engine(app);
}

}  // namespace quilva
